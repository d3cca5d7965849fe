// Each product's routing handlers, in order, as (class, type, flag); an unknown product gets the
// three generic handlers.
#include <gtest/gtest.h>

#include <cstdint>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/handlers/RoutingHandlerClasses.h"
#include "routing/handlers/RoutingHandlerLists.h"

namespace ox {
namespace {

using corvail::FourCC;

struct Entry {
  std::type_index type;
  uint32_t handlerType;
  bool flag;
  bool operator==(const Entry& other) const {
    return type == other.type && handlerType == other.handlerType && flag == other.flag;
  }
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  return out << entry.type.name() << " " << FourCCToString(entry.handlerType) << " " << entry.flag;
}

template <class Handler>
Entry E(const char (&handlerType)[5], bool flag) {
  return {std::type_index(typeid(Handler)), FourCC(handlerType), flag};
}

std::vector<Entry> EntriesOf(uint32_t product) {
  const auto dispatcher = CreateRoutingHandlerDispatcher(product);
  std::vector<Entry> entries;
  for (const auto& handler : dispatcher->GetRoutingHandlers()) {
    const auto& object = *handler;
    entries.push_back({std::type_index(typeid(object)), handler->GetType(), handler->UsesSpeakerProtection()});
  }
  return entries;
}

std::vector<Entry> Splitters(bool broadcastFlag) {
  return {E<RoutingHandler_SplitterBroadcast_GenericConfig1>("tbrd", broadcastFlag),
          E<RoutingHandler_Broadcast_GenericConfig1>("tbrd", broadcastFlag),
          E<RoutingHandler_Multi_GenericConfig1>("tmul", false),
          E<RoutingHandler_SplitterPlayback_GenericConfig1>("tbrd", true),
          E<RoutingHandler_Playback_GenericConfig1>("tpla", false),
          E<RoutingHandler_Record_GenericConfig1>("trec", false),
          E<RoutingHandler_PlaybackAndRecord_GenericConfig1>("tplr", false)};
}

TEST(RoutingHandlerListTest, EachProductGetsItsHandlersInOrder) {
  const std::vector<Entry> listA = {E<RoutingHandler_SplitterBroadcast_GenericConfig1>("tbrd", true),
                                    E<RoutingHandler_Broadcast_GenericConfig1>("tbrd", true),
                                    E<RoutingHandler_Multi_GenericConfig1>("tmul", false),
                                    E<RoutingHandler_SplitterPlayback_GenericConfig1>("tbrd", true),
                                    E<RoutingHandler_Playback_GenericConfig1>("tpla", false),
                                    E<RoutingHandler_Call_Q23>("tcal", false),
                                    E<RoutingHandler_Record_Q24_FixedCodecRate>("trec", false),
                                    E<RoutingHandler_PlaybackAndRecord_Q24>("tplr", false)};
  std::vector<Entry> listC = Splitters(true);
  std::vector<Entry> listD = listC;
  listD[5] = E<RoutingHandler_Record_Q24>("trec", false);
  const std::vector<Entry> listE = {E<RoutingHandler_Broadcast_GenericConfig1>("tbrd", false),
                                    E<RoutingHandler_Playback_GenericConfig1>("tpla", false),
                                    E<RoutingHandler_Record_Q24>("trec", false),
                                    E<RoutingHandler_PlaybackAndRecord_Q24>("tplr", false)};
  const std::vector<Entry> listF = {E<RoutingHandler_Broadcast_GenericConfig1>("tbrd", true),
                                    E<RoutingHandler_Playback_GenericConfig1>("tpla", false),
                                    E<RoutingHandler_Record_GenericConfig1>("trec", false),
                                    E<RoutingHandler_PlaybackAndRecord_GenericConfig1>("tplr", false)};
  const struct {
    uint32_t product;
    std::vector<Entry> entries;
  } cases[] = {{9, listA},  {155, listA}, {36, listA},          {40, listC},          {62, listC},
               {60, listD}, {61, listD},  {166, listE},         {167, listF},         {39, Splitters(false)},
               {42, Splitters(false)},    {110, Splitters(false)}, {111, Splitters(false)}, {44, Splitters(true)},
               {91, Splitters(true)}};
  for (const auto& c : cases) EXPECT_EQ(EntriesOf(c.product), c.entries) << c.product;
}

TEST(RoutingHandlerListTest, AnUnknownProductLoadsTheGenericHandlers) {
  const std::vector<Entry> listU = {E<RoutingHandler_Playback_Unk>("tpla", false),
                                    E<RoutingHandler_Record_Unk>("trec", false),
                                    E<RoutingHandler_PlaybackAndRecord_Unk>("tplr", false)};
  const struct {
    uint32_t product;
    const char* notFound;
    const char* unknown;
  } cases[] = {{0, "Product ID (0): Could not find Harlune routing handlers", "Product 0 will load the unknown routing handlers"},
               {7, "Product ID (7): Could not find Harlune routing handlers", "Product 7 will load the unknown routing handlers"},
               {4294967295u, "Product ID (-1): Could not find Harlune routing handlers",
                "Product 4294967295 will load the unknown routing handlers"}};
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    EXPECT_EQ(EntriesOf(c.product), listU) << c.product;
    EXPECT_TRUE(sink.FindContaining(c.notFound).has_value()) << c.product;
    EXPECT_TRUE(sink.FindContaining(c.unknown).has_value()) << c.product;
  }
  logging::CaptureSink sink;
  (void)EntriesOf(9);
  EXPECT_FALSE(sink.FindContaining("will load the unknown routing handlers").has_value());
}

}  // namespace
}  // namespace ox
