#include "tellix/TX.h"

#include "tellix/Tellix.h"

#include "fennick/QBData.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

bool TXIsValidQuestion(const char* question) { return question != nullptr && tellix::IsValidQuestion(question); }

bool TXGetBoolAnswer(const char* question) { return question != nullptr && tellix::GetBoolAnswer(question); }

std::int64_t TXGetSInt64Answer(const char* question, std::int64_t defaultValue) {
    return question == nullptr ? defaultValue : tellix::GetIntAnswer(question, defaultValue);
}

std::int64_t TXGetProductType(void) { return tellix::GetProductType(); }

QBTypeRef TXCopyAnswer(const char* question) {
    if (question == nullptr) return nullptr;
    const tellix::Answer answer = tellix::CopyAnswer(question);
    if (const bool* b = answer.AsBool()) return QBRetain(*b ? kQBBooleanTrue : kQBBooleanFalse);
    if (const std::int64_t* i = answer.AsInt()) return QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt64Type, i);
    if (const double* d = answer.AsDouble()) return QBNumberCreate(kQBAllocatorDefault, kQBNumberFloat64Type, d);
    if (const std::string* s = answer.AsString()) {
        return QBStringCreateWithCString(kQBAllocatorDefault, s->c_str(), kQBStringEncodingUTF8);
    }
    if (const tellix::Bytes* data = answer.AsData()) {
        return QBDataCreate(kQBAllocatorDefault, data->data(), static_cast<QBIndex>(data->size()));
    }
    return nullptr;
}

int TXRegisterForAnswerUpdates(const char* const* questions, std::size_t count, void* context,
                               TXAnswerUpdateHandler handler) {
    if (questions == nullptr || count == 0 || handler == nullptr) return -1;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) {
        if (questions[i] == nullptr) return -1;
        keys.emplace_back(questions[i]);
    }
    return tellix::RegisterForAnswerChanges(std::move(keys),
                                            [context, handler](const std::string& key) { handler(context, key.c_str()); });
}

void TXCancelAnswerUpdates(int token) { tellix::CancelAnswerChanges(token); }
