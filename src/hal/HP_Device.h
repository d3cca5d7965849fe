// The base of every audio device the plug-in publishes: the device state mutex, the stream and
// control lists, the standard device properties, and the mapping of device-level control
// properties onto the control objects that serve them.
// Threads: host request threads call the property operations, each holding the state mutex
// ("DeviceStateMutex") for its whole duration (re-entrant for its holder); the stream and control
// lists are changed by the subclass under the same mutex. Nothing here runs on an IO thread.
// IO procedure and buffer size changes are commands bracketed by the subclass's IO locks; a
// command made where CanRunCommandNow says no (an IO cycle) waits for RunPendingCommands; making
// and queueing it takes no lock, nor heap but a stream-usage command's flags.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "fennick/QBBase.h"
#include "hal/HP_Object.h"
#include "utilities/VLMutex.h"

namespace ox {

class HP_Control;
class HP_Device;
class HP_DeviceFormatList;
class HP_HardwarePlugIn;
class HP_IOProcList;
class IOMonitor;
class HP_PreferredChannels;
class HP_Stream;

// One change of IO state, run at once or later by the device's command machinery. The tag
// names the kind ('>iop', 'bufs', ...) for the subclass's locking; the base never reads it.
// Commands come from a fixed pool of blocks, lock-free, so that a client's call on the IO thread
// takes no heap; one too big for a block, or made while every block is taken, uses the heap.
class HP_DeviceCommand {
 public:
  explicit HP_DeviceCommand(uint32_t inTag) : mTag(inTag) {}
  virtual ~HP_DeviceCommand() = default;
  HP_DeviceCommand(const HP_DeviceCommand&) = delete;
  HP_DeviceCommand& operator=(const HP_DeviceCommand&) = delete;
  virtual void Execute(HP_Device& inDevice) = 0;
  uint32_t GetTag() const { return mTag; }

  static void* operator new(std::size_t inSize);
  static void operator delete(void* inBlock) noexcept;

 private:
  friend class HP_Device;
  const uint32_t mTag;
  HP_DeviceCommand* mNextPending = nullptr;  // the device's pending list
};

class HP_Device : public HP_Object {
 public:
  // The subclass passes the ID of the 'adev' host object it created.
  HP_Device(CorvailObjectID inObjectID, CorvailClassID inClassID, HP_HardwarePlugIn* inPlugIn);
  // Frees the lists' storage; streams, controls and commands belong to the subclass.
  ~HP_Device() override;

  void Initialize() override;
  void Teardown() override;
  VLMutex* GetObjectStateMutex() override { return mStateMutex; }
  void Show() const override;

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;

  virtual bool IsAlive() const { return true; }
  virtual bool IsHidden() const { return false; }
  // The Create... operations answer a reference the caller releases, or null.
  virtual QBStringRef CreateNameString() const { return nullptr; }
  virtual QBStringRef CreateManufacturerString() const { return nullptr; }
  virtual QBTypeRef CreateIconReference() const { return nullptr; }
  virtual QBStringRef CreateElementNameString(const CorvailPropertyAddress& /*inAddress*/) const { return nullptr; }
  virtual QBStringRef CreateElementCategoryNameString(const CorvailPropertyAddress& /*inAddress*/) const {
    return nullptr;
  }
  virtual QBStringRef CreateElementNumberNameString(const CorvailPropertyAddress& /*inAddress*/) const {
    return nullptr;
  }
  virtual QBStringRef CreateConfigurationAppID() const;
  virtual QBStringRef CreateUIDString() const { return nullptr; }
  virtual QBStringRef CreateModelUIDString() const { return nullptr; }
  virtual uint32_t GetTransportType() const { return 0; }
  virtual bool IsUSBTransport() const;
  virtual bool CanBeDefault(bool /*inIsInput*/, bool /*inIsSystemDefault*/) const { return false; }
  // ioLayout must have room for one description per channel of the direction.
  virtual void BuildDefaultChannelLayout(bool inIsInput, CorvailChannelLayout& ioLayout) const;
  virtual void CreateStateMutex();
  virtual void DestroyStateMutex();
  virtual void ClearStoredChannelDefaults();

  // Commands: every change of IO state. ExecuteCommand owns the command: it runs it now (between
  // BeginCommand and EndCommand) or, when CanRunCommandNow says no, queues it for
  // RunPendingCommands, which the subclass calls where IO state may change again (oldest first).
  // The pending list belongs to the thread that may not run commands now (the subclass's IO locks).
  virtual void ExecuteCommand(HP_DeviceCommand* inCommand);
  virtual void RunPendingCommands();
  virtual void DiscardPendingCommands();
  virtual bool CanRunCommandNow(const HP_DeviceCommand* /*inCommand*/) const { return true; }
  // The subclass takes its IO locks here and records what it took; false: the command must not run.
  virtual bool BeginCommand(const HP_DeviceCommand* inCommand, uint32_t& outSavedState);
  virtual void EndCommand(uint32_t /*inSavedState*/) {}
  // One command between BeginCommand and EndCommand: the status it ended with (0 also when
  // BeginCommand refused it).
  CorvailStatus RunCommand(HP_DeviceCommand& inCommand);

  // IO procedures. An ID is an entry's address; an IO procedure also stands for its entry.
  virtual CorvailDeviceIOProcID CreateIOProcID(CorvailDeviceIOProc inProc, void* inClientData);
  virtual CorvailDeviceIOProcID CreateIOProcIDWithClockedProc(CorvailDeviceIOProc inProc, void* inClientData);
  virtual CorvailDeviceIOProcID CreateIOProcIDWithBlock(const CorvailDispatchQueue& inQueue,
                                                        const CorvailDeviceIOBlock& inBlock);
  virtual void DestroyIOProcID(CorvailDeviceIOProcID inID);
  virtual void AddIOProc(CorvailDeviceIOProc inProc, void* inClientData);
  virtual void Do_AddIOProc(CorvailDeviceIOProc inProc, void* inClientData);
  virtual void RemoveIOProc(CorvailDeviceIOProcID inProc);
  virtual void Do_RemoveIOProc(CorvailDeviceIOProcID inProc);
  virtual void StartIOProc(CorvailDeviceIOProcID inProc);
  virtual void Do_StartIOProc(CorvailDeviceIOProcID inProc);
  virtual void StartIOProcAtTime(CorvailDeviceIOProcID inProc, const CorvailTimeStamp& inStartTime,
                                 uint32_t inStartFlags);
  virtual void Do_StartIOProcAtTime(CorvailDeviceIOProcID inProc, const CorvailTimeStamp& inStartTime,
                                    uint32_t inStartFlags);
  virtual void StopIOProc(CorvailDeviceIOProcID inProc);
  virtual void Do_StopIOProc(CorvailDeviceIOProcID inProc);
  virtual void StopAllIOProcs();
  virtual void Do_StopAllIOProcs();
  virtual void SetIOProcStreamUsage(CorvailDeviceIOProcID inProc, bool inIsInput, uint32_t inNumberStreams,
                                    const uint32_t* inStreamIsOn);
  virtual void Do_SetIOProcStreamUsage(CorvailDeviceIOProcID inProc, bool inIsInput, uint32_t inNumberStreams,
                                       const bool* inStreamIsOn);
  virtual void CreateIOProcLists();
  virtual void DestroyIOProcLists();
  // Either list has an entry for the ID or IO procedure.
  bool IsIOProcKnown(CorvailDeviceIOProcID inProc) const;
  HP_IOProcList* GetIOProcList() const { return mIOProcList; }
  HP_IOProcList* GetClockedIOProcList() const { return mClockedIOProcList; }

  virtual uint32_t GetLatency(bool /*inIsInput*/) const { return 0; }
  virtual uint32_t GetSafetyOffset(bool /*inIsInput*/) const { return 0; }

  // Buffer frame size: limits from the streams' current formats; the size itself.
  virtual bool IsValidIOBufferFrameSize(uint32_t inSize) const;
  virtual uint32_t GetMinimumIOBufferFrameSize() const;
  virtual uint32_t GetMaximumIOBufferFrameSize() const;
  // Frames an IO buffer of the direction holds beyond the IO buffer frame size.
  virtual uint32_t GetAdditionalIOBufferFrames(bool /*inIsInput*/) const { return 0; }
  // Both validate ('nope' "buffer size isn't valid") and run a 'bufs' command; only the first
  // reports the change to the host.
  virtual void SetIOBufferFrameSize(uint32_t inSize);
  virtual void SetIOBufferFrameSizeSilently(uint32_t inSize);
  // The IO cycle in host ticks and a shorter duration chosen by it; both 0 while the rate is 0.
  virtual void GetIOCycleTiming(uint64_t& outPeriod, uint32_t& outSecondDuration) const;

  virtual bool IsIOEngineRunning() const = 0;
  virtual bool IsIOEngineRunningSomewhere() const { return IsIOEngineRunning(); }
  virtual IOMonitor* GetIOMonitor() const { return nullptr; }
  virtual void Read(const CorvailTimeStamp& inStartTime, CorvailBufferList* outData);
  // ioAddresses (null without notify) holds what will be reported; the subclass may append.
  virtual void IOBufferFrameSizeChanged(bool /*inNotify*/, std::vector<CorvailPropertyAddress>* /*ioAddresses*/) {}
  // The IO engine. The subclass supplies them; the base's fail with 'unop'.
  virtual void StartIOEngine(bool inIsNullIOProc);
  virtual void StartIOEngineAtTime(const CorvailTimeStamp& inStartTime, uint32_t inStartFlags, bool inIsNullIOProc);
  virtual void StopIOEngine(bool inIsNullIOProc);
  virtual uint32_t GetDefaultIOBufferFrameSize(double inSampleRate) const;
  virtual void GetEngineCurrentTime(CorvailTimeStamp& /*ioTime*/) const {}
  virtual void GetCurrentTime(CorvailTimeStamp& /*outTime*/) {}
  virtual void TranslateTime(const CorvailTimeStamp& /*inTime*/, CorvailTimeStamp& /*outTime*/) {}
  virtual void GetNearestStartTime(CorvailTimeStamp& /*ioRequestedStartTime*/, uint32_t /*inFlags*/) {}
  // Fills a start time that has no sample time from the engine's current time.
  virtual bool CompleteStartTime(CorvailTimeStamp& ioTime) const;

  // The body of the 'bufs' command: rebuilds both lists' buffers and reports when asked to.
  void ApplyIOBufferFrameSize(uint32_t inSize, bool inNotify);

  virtual double GetNominalSampleRate() const;
  virtual double GetActualSampleRate() const;

  // Device-level control properties and the controls that serve them.
  virtual HP_Control* FindControlByAddress(const CorvailPropertyAddress& inAddress) const;
  virtual void MapControlPropertyAddress(const CorvailPropertyAddress& inAddress, CorvailClassID& outClassID,
                                         CorvailPropertyScope& outScope, CorvailPropertyElement& outElement) const;
  virtual CorvailPropertySelector GetControlPropertySelector(CorvailPropertySelector inDeviceSelector) const;
  virtual CorvailPropertySelector GetValueSelector1(const HP_Control& inControl) const;
  virtual CorvailPropertySelector GetValueSelector2(const HP_Control& inControl) const;
  virtual CorvailPropertySelector GetValueSelector3(const HP_Control& inControl) const;
  virtual CorvailPropertySelector GetValueSelector4(const HP_Control& inControl) const;
  virtual CorvailPropertyScope GetValueScope1(const HP_Control& inControl) const;
  virtual CorvailPropertyScope GetValueScope2(const HP_Control& inControl) const;
  virtual CorvailPropertyScope GetValueScope3(const HP_Control& inControl) const;
  virtual CorvailPropertyScope GetValueScope4(const HP_Control& inControl) const;
  virtual CorvailPropertySelector GetRangeSelector1(const HP_Control& inControl) const;
  virtual CorvailPropertySelector GetRangeSelector2(const HP_Control& inControl) const;
  virtual CorvailPropertyScope GetRangeScope1(const HP_Control& inControl) const;
  virtual CorvailPropertyScope GetRangeScope2(const HP_Control& inControl) const;

  // The stream that carries the address's channel: 'outp' and 'inpt' pick their list, 'glob'
  // the outputs (else the inputs); the first stream whose channels reach the element. Never throws.
  HP_Stream* FindStreamForAddress(const CorvailPropertyAddress& inAddress) const;

  // Streams of one direction in ascending starting channel; controls in insertion order.
  const std::vector<HP_Stream*>& GetStreams(bool inIsInput) const { return inIsInput ? mInputStreams : mOutputStreams; }
  uint32_t GetNumberStreams(bool inIsInput) const { return static_cast<uint32_t>(GetStreams(inIsInput).size()); }
  const std::vector<HP_Control*>& GetControls() const { return mControls; }

  uint32_t GetIOBufferFrameSize() const { return mIOBufferFrameSize; }
  HP_DeviceFormatList* GetDeviceFormatList() const { return mDeviceFormatList; }
  HP_PreferredChannels* GetPreferredChannels() const { return mPreferredChannels; }
  HP_HardwarePlugIn* GetPlugIn() const { return mPlugIn; }
  // The UTF-8 name copied by Initialize; "Unknown" for a device without a name.
  const char* GetNameBuffer() const { return mName; }

 protected:
  // Inserted by starting channel in the list of the stream's direction; not owned.
  void AddStream(HP_Stream* inStream);
  void RemoveStream(HP_Stream* inStream);
  void AddControl(HP_Control* inControl);
  void RemoveControl(HP_Control* inControl);

  VLMutex* mStateMutex = nullptr;
  HP_IOProcList* mIOProcList = nullptr;
  HP_IOProcList* mClockedIOProcList = nullptr;
  uint32_t mBufferTag = 1;
  bool mWholeBuffer = false;
  // Written by buffer-size changes under the state mutex, read by IO starts under the IO monitor.
  std::atomic<uint32_t> mIOBufferFrameSize{512};
  // The oldest pending command, taken off the list (the caller owns it); null when none.
  HP_DeviceCommand* TakeOldestPendingCommand() noexcept;

 private:
  // Oldest first, linked through the commands, so that queueing one takes no heap.
  HP_DeviceCommand* mOldestPending = nullptr;
  HP_DeviceCommand* mNewestPending = nullptr;

  void GetStreamUsage(const CorvailPropertyAddress& inAddress, void* outData) const;

  char mName[256];
  HP_PreferredChannels* mPreferredChannels = nullptr;
  HP_DeviceFormatList* mDeviceFormatList = nullptr;
  std::vector<HP_Stream*> mInputStreams;
  std::vector<HP_Stream*> mOutputStreams;
  std::vector<HP_Control*> mControls;
  HP_HardwarePlugIn* const mPlugIn;
};

}  // namespace ox
