#include "routing/handlers/RoutingHandlerLists.h"

#include <utility>

#include "product/SpeakerPolicyDatabase.h"
#include "routing/handlers/RoutingHandlerClasses.h"
#include "utilities/Log.h"

namespace ox {

namespace {

template <class Handler>
void Append(RoutingHandlerList& ioList, bool inFlag) {
  ioList.push_back(std::make_shared<Handler>(inFlag));
}

// Seven handlers; the two broadcast kinds carry inBroadcastFlag.
void BuildSplittersList(RoutingHandlerList& ioList, bool inBroadcastFlag) {
  ioList.clear();
  Append<RoutingHandler_SplitterBroadcast_GenericConfig1>(ioList, inBroadcastFlag);
  Append<RoutingHandler_Broadcast_GenericConfig1>(ioList, inBroadcastFlag);
  Append<RoutingHandler_Multi_GenericConfig1>(ioList, false);
  Append<RoutingHandler_SplitterPlayback_GenericConfig1>(ioList, true);
  Append<RoutingHandler_Playback_GenericConfig1>(ioList, false);
  Append<RoutingHandler_Record_GenericConfig1>(ioList, false);
  Append<RoutingHandler_PlaybackAndRecord_GenericConfig1>(ioList, false);
}

// Lists C and D: the splitters list with flagged broadcasts and the given record handler.
template <class RecordHandler>
RoutingHandlerList MakeTabletList() {
  RoutingHandlerList list;
  Append<RoutingHandler_SplitterBroadcast_GenericConfig1>(list, true);
  Append<RoutingHandler_Broadcast_GenericConfig1>(list, true);
  Append<RoutingHandler_Multi_GenericConfig1>(list, false);
  Append<RoutingHandler_SplitterPlayback_GenericConfig1>(list, true);
  Append<RoutingHandler_Playback_GenericConfig1>(list, false);
  Append<RecordHandler>(list, false);
  Append<RoutingHandler_PlaybackAndRecord_GenericConfig1>(list, false);
  return list;
}

// Lists A and B: the phones' call-capable list with the given broadcast flags and record handler.
template <class RecordHandler>
RoutingHandlerList MakePhoneList(bool inSplitterBroadcastFlag, bool inBroadcastFlag) {
  RoutingHandlerList list;
  Append<RoutingHandler_SplitterBroadcast_GenericConfig1>(list, inSplitterBroadcastFlag);
  Append<RoutingHandler_Broadcast_GenericConfig1>(list, inBroadcastFlag);
  Append<RoutingHandler_Multi_GenericConfig1>(list, false);
  Append<RoutingHandler_SplitterPlayback_GenericConfig1>(list, true);
  Append<RoutingHandler_Playback_GenericConfig1>(list, false);
  Append<RoutingHandler_Call_Q23>(list, false);
  Append<RecordHandler>(list, false);
  Append<RoutingHandler_PlaybackAndRecord_Q24>(list, false);
  return list;
}

// Lists E and F.
template <class RecordHandler, class PlaybackAndRecordHandler>
RoutingHandlerList MakeSmallList(bool inBroadcastFlag) {
  RoutingHandlerList list;
  Append<RoutingHandler_Broadcast_GenericConfig1>(list, inBroadcastFlag);
  Append<RoutingHandler_Playback_GenericConfig1>(list, false);
  Append<RecordHandler>(list, false);
  Append<PlaybackAndRecordHandler>(list, false);
  return list;
}

RoutingHandlerList MakeUnknownProductList() {
  RoutingHandlerList list;
  Append<RoutingHandler_Playback_Unk>(list, false);
  Append<RoutingHandler_Record_Unk>(list, false);
  Append<RoutingHandler_PlaybackAndRecord_Unk>(list, false);
  return list;
}

bool UsesListA(uint32_t p) { return p == 9 || p == 10 || (p >= 14 && p <= 36) || p == 109 || p == 155; }

bool UsesBroadcastFlaggedList(uint32_t p) {
  switch (p) {
    case 44: case 59: case 70: case 71: case 86: case 87: case 90: case 91:
      return true;
    default:
      return (p >= 54 && p <= 57) || (p >= 63 && p <= 68) || (p >= 73 && p <= 78) || (p >= 80 && p <= 83);
  }
}

}  // namespace

void BuildRoutingHandlerList_Splitters(RoutingHandlerList& ioList) { BuildSplittersList(ioList, false); }

void BuildRoutingHandlerList_SplittersBroadcastFlagged(RoutingHandlerList& ioList) { BuildSplittersList(ioList, true); }

RoutingHandlerList CreateRoutingHandlers_P6() {
  const uint32_t layout = GetSpeakerPolicyDatabase().speakerLayout;
  return MakePhoneList<RoutingHandler_Record_Q24>(false, layout == 1 || layout == 2);
}

RoutingHandlerList CreateRoutingHandlers_P60() { return MakeTabletList<RoutingHandler_Record_Q24>(); }

RoutingHandlerList CreateRoutingHandlers_P39() {
  RoutingHandlerList list;
  BuildRoutingHandlerList_Splitters(list);
  return list;
}

RoutingHandlerList CreateRoutingHandlers_P44() {
  RoutingHandlerList list;
  BuildRoutingHandlerList_SplittersBroadcastFlagged(list);
  return list;
}

RoutingHandlerList CreateRoutingHandlers_P110() { return CreateRoutingHandlers_P39(); }

std::unique_ptr<RoutingHandlerDispatcher> CreateRoutingHandlerDispatcher(uint32_t inProduct) {
  const uint32_t p = inProduct;
  RoutingHandlerList list;
  if (p == 6 || p == 8 || p == 13 || p == 106) {
    list = CreateRoutingHandlers_P6();
  } else if (UsesListA(p)) {
    list = MakePhoneList<RoutingHandler_Record_Q24_FixedCodecRate>(true, true);
  } else if (p == 40 || p == 62) {
    list = MakeTabletList<RoutingHandler_Record_GenericConfig1>();
  } else if (p == 60 || p == 61) {
    list = CreateRoutingHandlers_P60();
  } else if (p == 166) {
    list = MakeSmallList<RoutingHandler_Record_Q24, RoutingHandler_PlaybackAndRecord_Q24>(false);
  } else if (p == 167) {
    list = MakeSmallList<RoutingHandler_Record_GenericConfig1, RoutingHandler_PlaybackAndRecord_GenericConfig1>(true);
  } else if (p == 39 || p == 41 || p == 42) {
    list = CreateRoutingHandlers_P39();
  } else if (UsesBroadcastFlaggedList(p)) {
    list = CreateRoutingHandlers_P44();
  } else if (p == 110 || p == 111) {
    list = CreateRoutingHandlers_P110();
  } else {
    OX_LOG(kLogLevel_Warning, kLogArea_RoutingUtilities, "Product ID (%d): Could not find Harlune routing handlers",
           static_cast<int>(p));
  }
  if (list.empty()) {
    // The number the list is made for, which tests may pass apart from the device's own.
    OX_LOG(kLogLevel_Error, kLogArea_RoutingHandler, "Product %u will load the unknown routing handlers", p);
    list = MakeUnknownProductList();
  }
  return std::make_unique<RoutingHandlerDispatcher>(std::move(list));
}

}  // namespace ox
