// A thread that runs the work handed to it one item at a time; Run waits for the item, Post
// does not. Lets a test hold a lock "on another thread" without races in the test itself.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace oxtest {

class ThreadActor {
 public:
  ThreadActor() : mThread([this] { Loop(); }) {}
  ~ThreadActor() {
    Post(nullptr);
    mThread.join();
  }
  ThreadActor(const ThreadActor&) = delete;
  ThreadActor& operator=(const ThreadActor&) = delete;

  std::future<void> Post(std::function<void()> work) {
    const bool stop = !work;
    std::packaged_task<void()> task(stop ? std::function<void()>([] {}) : std::move(work));
    std::future<void> done = task.get_future();
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mWork.push_back({std::move(task), stop});
    }
    mWake.notify_one();
    return done;
  }
  void Run(std::function<void()> work) { Post(std::move(work)).get(); }

 private:
  struct Item {
    std::packaged_task<void()> task;
    bool stop;
  };
  void Loop() {
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> lock(mMutex);
        mWake.wait(lock, [this] { return !mWork.empty(); });
        item = std::move(mWork.front());
        mWork.pop_front();
      }
      item.task();
      if (item.stop) return;
    }
  }

  std::mutex mMutex;
  std::condition_variable mWake;
  std::deque<Item> mWork;
  std::thread mThread;
};

}  // namespace oxtest
