// A tuning manager over the fixture tree of tests/routing/settings/tunings (the tuning root of
// these test programs), the "M1" model folder, the routing-utilities log lines, and readers of
// the processor configurations the builders make.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "log/CaptureSink.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace oxtest {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

// A code written as four characters at run time.
inline uint32_t Code(const std::string& text) {
  uint32_t code = 0;
  for (size_t i = 0; i < 4; ++i) code = (code << 8) | static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
  return code;
}

inline const ox::VariType* Find(const ox::DSPBlockConfig& config, uint32_t key) {
  const auto found = config.find(key);
  return found != config.end() ? &found->second : nullptr;
}

// The "id" of the fixture preset a configuration holds, or "" without one.
inline std::string PresetID(const ox::DSPBlockConfig& config) {
  const ox::VariType* preset = Find(config, FC("dpap"));
  if (preset == nullptr) return "";
  return TL::QB::ConvertToStdString(TL::QB::FindValue(preset->GetQBDictionary(), "id"));
}

// The "id" of a dictionary-valued processor property, or "" without one.
inline std::string PropertyID(const ox::DSPBlockConfig& config, uint32_t property) {
  const ox::VariType* properties = Find(config, FC("dprp"));
  if (properties == nullptr) return "";
  const auto found = properties->GetMap().find(property);
  if (found == properties->GetMap().end()) return "";
  return TL::QB::ConvertToStdString(TL::QB::FindValue(found->second.GetQBDictionary(), "id"));
}

inline ox::VariTypeMap Properties(const ox::DSPBlockConfig& config) {
  const ox::VariType* properties = Find(config, FC("dprp"));
  return properties != nullptr ? properties->GetMap() : ox::VariTypeMap();
}

// The IDs of a graph block's graph properties in list order ('bxpr' for a box property item).
inline std::vector<uint32_t> GraphPropertyIDs(const ox::DSPBlockConfig& config) {
  std::vector<uint32_t> ids;
  const ox::VariTypeMap properties = Properties(config);
  const auto list = properties.find(FC("grpr"));
  if (list == properties.end()) return ids;
  for (const ox::VariType& item : list->second.GetList()) {
    const ox::VariTypeMap& entry = item.GetMap();
    if (entry.count(FC("bxpr")) != 0) {
      ids.push_back(FC("bxpr"));
      continue;
    }
    ids.push_back(static_cast<uint32_t>(
        TL::QB::ConvertToInt32(TL::QB::FindValue(entry.at(FC("grpr")).GetQBDictionary(), "ID"))));
  }
  return ids;
}

// The graph property dictionary of that ID, or null.
inline QBDictionaryRef GraphProperty(const ox::DSPBlockConfig& config, uint32_t id) {
  const ox::VariTypeMap properties = Properties(config);
  const auto list = properties.find(FC("grpr"));
  if (list == properties.end()) return nullptr;
  for (const ox::VariType& item : list->second.GetList()) {
    const auto property = item.GetMap().find(FC("grpr"));
    if (property == item.GetMap().end()) continue;
    const QBDictionaryRef dictionary = property->second.GetQBDictionary();
    if (static_cast<uint32_t>(TL::QB::ConvertToInt32(TL::QB::FindValue(dictionary, "ID"))) == id) return dictionary;
  }
  return nullptr;
}

// The bytes of a graph property's "data".
inline std::vector<uint8_t> GraphPropertyBytes(const ox::DSPBlockConfig& config, uint32_t id) {
  const QBDictionaryRef property = GraphProperty(config, id);
  if (property == nullptr) return {};
  const auto data = static_cast<QBDataRef>(TL::QB::FindValue(property, "data"));
  if (data == nullptr) return {};
  const uint8_t* bytes = QBDataGetBytePtr(data);
  return std::vector<uint8_t>(bytes, bytes + QBDataGetLength(data));
}

inline ox::VariType ChannelPairs(std::vector<std::pair<uint32_t, uint32_t>> pairs) {
  ox::VariTypeMap perBus;
  for (uint32_t bus = 0; bus < pairs.size(); ++bus) {
    perBus.emplace(bus, ox::VariType(ox::VariTypeList{ox::VariType(pairs[bus].first), ox::VariType(pairs[bus].second)}));
  }
  return ox::VariType(perBus);
}

// The master configuration of every block, in order.
inline std::vector<const ox::DSPBlockConfig*> Masters(const ox::DSPBlockList& blocks) {
  std::vector<const ox::DSPBlockConfig*> masters;
  for (const ox::DSPBlock& block : blocks) masters.push_back(block.empty() ? nullptr : block.front().get());
  return masters;
}

inline std::vector<std::string> Types(const ox::DSPBlockList& blocks) {
  std::vector<std::string> types;
  for (const ox::DSPBlockConfig* master : Masters(blocks)) {
    const uint32_t type = Find(*master, FC("dprt"))->GetUInt32();
    types.push_back(std::string{static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                                static_cast<char>(type >> 8), static_cast<char>(type)});
  }
  return types;
}

class ChainSettingsTest : public ::testing::Test {
 protected:
  ChainSettingsTest() { ox::InitializeLogging(); }

  // The routing-utilities lines, without their source prefix.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const logging::Record& record : mLog.InCategory("ox_rtutil")) {
      // "%25s:%-5d " before the message.
      const size_t colon = record.message.find(':');
      lines.push_back(colon == std::string::npos ? record.message : record.message.substr(colon + 7));
    }
    return lines;
  }
  bool Logged(const std::string& line) const {
    for (const std::string& text : Lines()) {
      if (text == line) return true;
    }
    return false;
  }

  logging::CaptureSink mLog;
  ox::TuningPListMgr mManager{ox::kTuningRootPath};
  const TL::QB::StringRef mModel = TL::QB::MakeString("M1");
};

}  // namespace oxtest
