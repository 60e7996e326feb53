#pragma once

#include <future>
#include <system_error>
#include <type_traits>
#include <utility>

namespace hx {

// `work` started on a thread of its own. When no thread can be had the
// future holds nothing (valid() is false) and the caller does the work
// itself: a helper thread only ever saves time, it is never needed.
template <typename Work>
std::future<std::invoke_result_t<std::decay_t<Work>>> StartOnOwnThread(Work&& work) {
    try {
        return std::async(std::launch::async, std::forward<Work>(work));
    } catch (const std::system_error&) {
        return {};
    }
}

}  // namespace hx
