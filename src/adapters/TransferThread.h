#pragma once

#include <QThread>
#include <functional>

namespace hx {

// The thread that page transfers run on, one for the whole program: libcurl
// receives a page's megabytes there in large reads, while the window's
// thread goes on answering. It must outlive every transfer made on it.
class TransferThread {
  public:
    TransferThread();
    // Waits for the work in hand, then ends the thread.
    ~TransferThread();
    TransferThread(const TransferThread&) = delete;
    TransferThread& operator=(const TransferThread&) = delete;

    // Runs `work` on the thread and returns once it has run.
    void RunAndWait(const std::function<void()>& work);

  private:
    QThread thread_;
    QObject* anchor_;  // lives on the thread: what work is handed to
};

}  // namespace hx
