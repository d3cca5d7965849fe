#pragma once
// C-style capability calls for code that speaks the platform's plain calls. Any non-IO
// thread; they forward to tellix:: and share its lock. Null questions get the empty answer.

#include <cstddef>
#include <cstdint>

#include "fennick/QBBase.h"

bool TXIsValidQuestion(const char* question);
bool TXGetBoolAnswer(const char* question);
std::int64_t TXGetSInt64Answer(const char* question, std::int64_t defaultValue);
std::int64_t TXGetProductType(void);
// The answer as a framework object the caller owns (+1): a boolean constant, a number (64-bit
// integer or float), a string or data. Null for a null question or no answer.
QBTypeRef TXCopyAnswer(const char* question);

// Handler for answer updates; runs on the capability service's notification thread.
typedef void (*TXAnswerUpdateHandler)(void* context, const char* question);
// Returns a token, or -1 when the list is empty, a question is null or there is no handler.
int TXRegisterForAnswerUpdates(const char* const* questions, std::size_t count, void* context,
                               TXAnswerUpdateHandler handler);
void TXCancelAnswerUpdates(int token);
