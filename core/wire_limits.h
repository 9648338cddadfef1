// Limits on what crosses between the client and the list server, and on
// what a reader takes from outside. Both sides include this header so that
// a list the client can edit is a list the server will take, and a list the
// server serves is one the client will read.
//
// The server's settings may lower the body and act limits; they are never
// raised above these, since the client would then refuse what it is sent.
#ifndef QUARNEL_CORE_WIRE_LIMITS_H_
#define QUARNEL_CORE_WIRE_LIMITS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace wire_limits {

// The largest answer the client reads, and the largest list the server
// stores or serves (a getlist answer carries the whole list).
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

// The largest request body the server reads. A postlist carries the whole
// list, so it matches the answer limit.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

// Acts in one update (or in a posted list's history entry).
inline constexpr int kMaxActsPerUpdate = 100'000;

// Highest row and column numbers a list may hold.
inline constexpr std::uint32_t kMaxRow = 1'000'000;
inline constexpr std::uint32_t kMaxCol = 10'000;

// A single element text or attribute value from outside; a reader refuses
// one longer than this instead of reading on.
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;

// The text limit in force, for readers and for the edits of a list alike,
// so that every text the program writes is one its readers take. It is
// kMaxTextBytes; only tests lower it (set_text_limit), to try the edges
// without 64 MiB texts.
inline std::atomic<std::size_t>& text_limit_slot() {
  static std::atomic<std::size_t> limit{kMaxTextBytes};
  return limit;
}
inline std::size_t text_limit() {
  return text_limit_slot().load(std::memory_order_relaxed);
}
// REQUIRES: no reader or edit runs on another thread.
inline void set_text_limit(std::size_t bytes) {
  text_limit_slot().store(bytes, std::memory_order_relaxed);
}

}  // namespace wire_limits

#endif  // QUARNEL_CORE_WIRE_LIMITS_H_
