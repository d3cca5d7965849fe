/*
 * Keeps a device's wired ports in step with its headset jack and tells the port manager which of
 * them changed. The constructor subscribes to a jack state handler and asks for the current state
 * at once; later changes come through the same static callback. Each change compares the ports'
 * connected states before and after the new state is applied, so only differences are reported.
 * Invalidate unsubscribes, applies a disconnected state and drops the port pointers, while the
 * destructor only unsubscribes and waits for calls in progress.
 */
#include "ports/HeadsetJackHandler.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "ports/PortManager.h"
#include "ports/Port_WiredBase_Kelvane.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// A null port counts as not connected, before and after alike, so it never shows up as a change.
bool IsConnected(const Port* inPort) { return inPort != nullptr && inPort->IsConnected(); }

// The list shares ownership, so the port must be non-null and already owned by a shared pointer.
void Append(PortList& ioList, Port* inPort) { ioList.push_back(inPort->shared_from_this()); }

}  // namespace

HeadsetJackHandler::HeadsetJackHandler(Port_WiredBase_Kelvane* inWiredHeadphonesPort,
                                       Port_WiredBase_Kelvane* inWiredMicrophonePort,
                                       Port_WiredBase_Kelvane* inTTYInputPort, Port_WiredBase_Kelvane* inTTYOutputPort,
                                       PhysicalDevice* inDevice)
    : mJackStateHandler(HALJackStateHandler::Create(inDevice)),
      mMutex("HeadsetJackHandler mutex"),
      mWiredHeadphonesPort(inWiredHeadphonesPort),
      mWiredMicrophonePort(inWiredMicrophonePort),
      mTTYOutputPort(inTTYOutputPort),
      mTTYInputPort(inTTYInputPort) {
  // Nothing is subscribed yet, so a throw from these two checks leaves only the members to clean
  // up.
  OX_THROW_IF(kLogArea_Headphones, (mTTYInputPort == nullptr) != (mTTYOutputPort == nullptr), std::logic_error,
              "inTTYInputPort and inTTYOutputPort must both be NULL or non-NULL");
  // Testing the TTY input is enough: the check above has made sure that the output is null with
  // it.
  OX_THROW_IF(kLogArea_Headphones,
              mWiredHeadphonesPort == nullptr && mWiredMicrophonePort == nullptr && mTTYInputPort == nullptr,
              std::logic_error, "All input Ports are NULL.");
  {
    VLMutex::Locker locker(mJackStateHandler->GetMutex());
    // Subscribed before the first read, so a jack change that follows the read still reaches this
    // handler.
    mJackStateHandler->AddListener(&JackStateChanged, this);
    try {
      mJackStateHandler->UpdateJackState(&JackStateChanged, this);
    } catch (...) {
      // A constructor that throws gets no destructor call, so the subscription must be taken back
      // here or the listener would keep a dangling pointer.
      mJackStateHandler->RemoveListener(&JackStateChanged, this);
      throw;
    }
  }
  LogConsistency();
}

HeadsetJackHandler::~HeadsetJackHandler() {
  {
    VLMutex::Locker locker(mJackStateHandler->GetMutex());
    // Does nothing if Invalidate has already removed the entry. The lock ends with this block,
    // because a call still running needs that mutex to finish.
    mJackStateHandler->RemoveListener(&JackStateChanged, this);
  }
  // A change copied before the removal may still be on its way to this handler.
  mJackStateHandler->WaitForListenerCalls();
}

void HeadsetJackHandler::JackStateChanged(uint32_t inInputConnected, uint32_t inOutputConnected,
                                          HALJackStateHandler::JackDescriptor inDescriptor, void* inClientData) {
  // The listener type is a plain function pointer, so the object travels as client data; it must
  // be the HeadsetJackHandler passed to AddListener.
  OX_THROW_IF_NULL(kLogArea_Headphones, inClientData, std::invalid_argument, "clientData was NULL");
  static_cast<HeadsetJackHandler*>(inClientData)->HandleJackStateChange(inInputConnected, inOutputConnected,
                                                                        inDescriptor);
}

// The pair counts as connected only when both halves are: input 1 with output 0 gives false.
bool HeadsetJackHandler::TTYConnected() const { return IsConnected(mTTYInputPort) && IsConnected(mTTYOutputPort); }

// Only logs; no caller changes course on what it finds. The pointers are copied to void pointers
// because %p expects them.
void HeadsetJackHandler::LogConsistency() const {
  const void* headphones = mWiredHeadphonesPort;
  const void* microphone = mWiredMicrophonePort;
  const void* ttyOutput = mTTYOutputPort;
  const void* ttyInput = mTTYInputPort;
  if (headphones == nullptr && microphone == nullptr && ttyOutput == nullptr && ttyInput == nullptr) {
    OX_LOG_ERROR(kLogArea_Headphones,
                 "All port types are NULL... mWiredHeadphonesPort: %p; mWiredMicrophonePort: %p; mTTYOutputPort: %p; "
                 "mTTYInputPort: %p.",
                 headphones, microphone, ttyOutput, ttyInput);
  }
  if (microphone != nullptr && headphones == nullptr) {
    OX_LOG_ERROR(kLogArea_Headphones,
                 "Wired microphone Port is non-NULL but wired headphones Port is NULL... mWiredMicrophonePort: %p; "
                 "mWiredHeadphonesPort: %p.",
                 microphone, headphones);
  }
  if ((ttyOutput == nullptr) != (ttyInput == nullptr)) {
    OX_LOG_ERROR(kLogArea_Headphones, "TTY output and input are mismatched... mTTYOutputPort: %p; mTTYInputPort: %p.",
                 ttyOutput, ttyInput);
  }
  if (ttyOutput != nullptr && headphones == nullptr) {
    OX_LOG_ERROR(kLogArea_Headphones,
                 "TTY output is non-NULL, but wired headphones is NULL... mTTYOutputPort: %p; mWiredHeadphonesPort: %p.",
                 ttyOutput, headphones);
  }
  if (ttyInput != nullptr && microphone == nullptr) {
    OX_LOG_ERROR(kLogArea_Headphones,
                 "TTY input is non-NULL, but wired microphone is NULL... mTTYInputPort: %p; mWiredMicrophonePort: %p.",
                 ttyInput, microphone);
  }
}

void HeadsetJackHandler::HandleJackStateChange(uint32_t inInputConnected, uint32_t inOutputConnected,
                                               HALJackStateHandler::JackDescriptor inDescriptor) {
  // Invalidate calls in with this mutex already held, so the same thread takes it twice.
  VLMutex::Locker locker(mMutex);
  LogConsistency();
  // Read before any port gets the new state, since SetJackState may change the answers compared
  // below.
  const bool headphonesBefore = IsConnected(mWiredHeadphonesPort);
  const bool microphoneBefore = IsConnected(mWiredMicrophonePort);
  const bool ttyBefore = TTYConnected();

  // One port refusing the state must not keep it from the others.
  const auto apply = [&](Port_WiredBase_Kelvane* inPort) {
    if (inPort == nullptr) return;
    try {
      inPort->SetJackState(inInputConnected, inOutputConnected, inDescriptor);
    } catch (const std::exception& e) {
      OX_LOG_ERROR(kLogArea_Headphones, "Port %s refused the jack state (%u, %u, '%s'): %s",
                   inPort->GetDescription().c_str(), inInputConnected, inOutputConnected,
                   FourCCToString(inDescriptor).c_str(), e.what());
    }
  };
  apply(mWiredHeadphonesPort);
  apply(mWiredMicrophonePort);
  if (mTTYInputPort != nullptr && mTTYOutputPort != nullptr) {
    apply(mTTYInputPort);
    apply(mTTYOutputPort);
  }

  const bool headphonesNow = IsConnected(mWiredHeadphonesPort);
  const bool microphoneNow = IsConnected(mWiredMicrophonePort);
  const bool ttyNow = TTYConnected();
  if (mWiredHeadphonesPort != nullptr) {
    OX_LOG_INFO(kLogArea_Headphones, "Wired headphones state: %u; headphones cached state: %u.",
                static_cast<uint32_t>(headphonesNow), static_cast<uint32_t>(headphonesBefore));
  }
  if (mWiredMicrophonePort != nullptr) {
    OX_LOG_INFO(kLogArea_Headphones, "Wired microphone state: %u; wire microphone cached state: %u.",
                static_cast<uint32_t>(microphoneNow), static_cast<uint32_t>(microphoneBefore));
  }
  if (mTTYInputPort != nullptr && mTTYOutputPort != nullptr) {
    OX_LOG_INFO(kLogArea_Headphones, "TTY cached state (all connected): %u.", static_cast<uint32_t>(ttyBefore));
  }

  PortList fullCachePortList;
  // The TTY ports are reported together, and only when their combined state flips: (1, 0) to (1,
  // 1) adds both, (0, 0) to (1, 0) adds neither.
  if (mTTYInputPort != nullptr && mTTYOutputPort != nullptr && ttyNow != ttyBefore) {
    Append(fullCachePortList, mTTYInputPort);
    Append(fullCachePortList, mTTYOutputPort);
  }
  if (mWiredMicrophonePort != nullptr && microphoneNow != microphoneBefore) Append(fullCachePortList, mWiredMicrophonePort);
  if (mWiredHeadphonesPort != nullptr && headphonesNow != headphonesBefore) Append(fullCachePortList, mWiredHeadphonesPort);
  PortList portPropertyUpdatePortList;
  // Example: the headphones stay connected while the microphone goes from 0 to 1. The microphone
  // is then in the full list and the headphones here. Had the headphones changed too, they would
  // be in the full list instead, so they are never in both.
  if (mWiredHeadphonesPort != nullptr && mWiredMicrophonePort != nullptr && headphonesBefore && headphonesNow &&
      microphoneNow != microphoneBefore) {
    Append(portPropertyUpdatePortList, mWiredHeadphonesPort);
  }
  OX_LOG_INFO(kLogArea_Headphones, "fullCachePortList: %s.", DescribePortList(fullCachePortList).c_str());
  OX_LOG_INFO(kLogArea_Headphones, "portPropertyUpdatePortList: %s.",
              DescribePortList(portPropertyUpdatePortList).c_str());

  // When nothing changed, the port manager is not called, and a key is entered only with a
  // non-empty list.
  if (!fullCachePortList.empty() || !portPropertyUpdatePortList.empty()) {
    PortUpdateMap updates;
    if (!fullCachePortList.empty()) updates[FourCC("fcru")] = fullCachePortList;
    if (!portPropertyUpdatePortList.empty()) updates[FourCC("ppup")] = portPropertyUpdatePortList;
    // Called with this handler's mutex held, so the update must not wait for another thread that
    // needs that mutex.
    PortManager::GetInstance().UpdatePorts(updates, false);
  }
  LogConsistency();
}

void HeadsetJackHandler::Invalidate() {
  // Held to the end, so a change on another thread runs either wholly before or wholly after. One
  // that comes after finds four null pointers and reports nothing. Waiting here for running calls
  // could block forever, as such a call may itself be waiting for this mutex.
  VLMutex::Locker locker(mMutex);
  LogConsistency();
  {
    VLMutex::Locker halLocker(mJackStateHandler->GetMutex());
    mJackStateHandler->RemoveListener(&JackStateChanged, this);
  }
  // Must come before the pointers are cleared, since it works through them. The comparison inside
  // reports only ports that were connected until now.
  HandleJackStateChange(0, 0, 0);
  mWiredHeadphonesPort = nullptr;
  mWiredMicrophonePort = nullptr;
  mTTYOutputPort = nullptr;
  mTTYInputPort = nullptr;
}

}  // namespace ox
