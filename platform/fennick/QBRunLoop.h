// Run loops (one per thread, made on first QBRunLoopGetCurrent; kept for the process, emptied of
// sources when their thread ends) with version-0 sources and queued work. Any thread may add, remove, signal, wake, stop and queue work; sources perform and
// queued work runs on the loop's own thread, one at a time, with no run-loop lock held.
// One mutex per loop guards its sources and queue. Not for IO threads (signalling allocates nothing,
// but takes the loop's mutex).
#pragma once

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

typedef QBStringRef QBRunLoopMode;
extern const QBRunLoopMode kQBRunLoopDefaultMode;
extern const QBRunLoopMode kQBRunLoopCommonModes;  // adding to it adds to every common mode

typedef int32_t QBRunLoopRunResult;
enum {
  kQBRunLoopRunFinished = 1,       // the mode has no sources and no queued work
  kQBRunLoopRunStopped = 2,        // QBRunLoopStop
  kQBRunLoopRunTimedOut = 3,       // seconds elapsed (also after a wake-up with nothing to do)
  kQBRunLoopRunHandledSource = 4   // returnAfterSourceHandled and a source performed
};

typedef struct {
  QBIndex version;  // 0
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  QBStringRef (*copyDescription)(const void* info);
  bool (*equal)(const void* info1, const void* info2);
  QBHashCode (*hash)(const void* info);
  void (*schedule)(void* info, QBRunLoopRef rl, QBRunLoopMode mode);
  void (*cancel)(void* info, QBRunLoopRef rl, QBRunLoopMode mode);
  void (*perform)(void* info);
} QBRunLoopSourceContext;

QBTypeID QBRunLoopGetTypeID(void);
QBTypeID QBRunLoopSourceGetTypeID(void);

QBRunLoopRef QBRunLoopGetCurrent(void);  // borrowed; lives as long as its thread
QBRunLoopRef QBRunLoopGetMain(void);      // the loop of the process's main thread
QBRunLoopMode QBRunLoopCopyCurrentMode(QBRunLoopRef rl);  // +1, null when not running
void QBRunLoopAddCommonMode(QBRunLoopRef rl, QBRunLoopMode mode);

// Runs the current thread's loop in the default mode until stopped or out of sources.
void QBRunLoopRun(void);
// Runs the current thread's loop. Must be called on the loop's thread (it is the current loop).
QBRunLoopRunResult QBRunLoopRunInMode(QBRunLoopMode mode, QBTimeInterval seconds, bool returnAfterSourceHandled);
// A stop reaches the innermost run; one made while the loop is not running ends the next run at once.
void QBRunLoopStop(QBRunLoopRef rl);
void QBRunLoopWakeUp(QBRunLoopRef rl);
bool QBRunLoopIsWaiting(QBRunLoopRef rl);

// Version 0 only (null for another version or a context without perform). info is retained with
// context->retain when given and released with context->release when the source goes away.
QBRunLoopSourceRef QBRunLoopSourceCreate(QBAllocatorRef alloc, QBIndex order, QBRunLoopSourceContext* context);
QBIndex QBRunLoopSourceGetOrder(QBRunLoopSourceRef source);
void QBRunLoopSourceGetContext(QBRunLoopSourceRef source, QBRunLoopSourceContext* context);
// Marks the source and wakes every loop holding it; its perform runs on the loop's thread.
void QBRunLoopSourceSignal(QBRunLoopSourceRef source);
// Removes the source from every loop (cancel is called) and keeps it from being added again.
void QBRunLoopSourceInvalidate(QBRunLoopSourceRef source);
bool QBRunLoopSourceIsValid(QBRunLoopSourceRef source);

// The loop retains the source while it holds it; schedule/cancel are called on the adding/removing thread.
void QBRunLoopAddSource(QBRunLoopRef rl, QBRunLoopSourceRef source, QBRunLoopMode mode);
void QBRunLoopRemoveSource(QBRunLoopRef rl, QBRunLoopSourceRef source, QBRunLoopMode mode);
bool QBRunLoopContainsSource(QBRunLoopRef rl, QBRunLoopSourceRef source, QBRunLoopMode mode);

// Queues fn(context) to run once on the loop's thread when it runs in mode (or a common mode for
// kQBRunLoopCommonModes), and wakes the loop.
void QBRunLoopPerformFunction(QBRunLoopRef rl, QBRunLoopMode mode, void (*fn)(void* context), void* context);

QB_EXTERN_C_END

#ifdef __cplusplus
#include <functional>
// C++ form of QBRunLoopPerformFunction.
void QBRunLoopPerformBlock(QBRunLoopRef rl, QBTypeRef mode, std::function<void()> block);
#endif
