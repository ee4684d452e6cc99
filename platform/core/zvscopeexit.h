// Undo that runs when a scope ends: the one way this code base puts state back after a failure.
//
// - ZVOnScopeExit(action): the action runs on every exit (return or exception), unless Dismiss()ed.
// - ZVOnFailure(action): the action runs only when the scope is left by an exception.
// Both run their action from a destructor, so it must not raise (one that does ends the program).
// An undo that can raise (one that fires an event or calls out) goes through ZVFinally or
// ZVUndoOnFailure instead, which run it outside any destructor and let its exception replace the
// body's, as a finally block does.
// - ZVKeepingStreamPosition(stream, body): a look into a stream that leaves its position as it was.
// Locks are held with std::scoped_lock (TCriticalSection is a lockable type).
#pragma once
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

template <typename TAction>
class [[nodiscard]] TZVScopeExit {
 public:
  explicit TZVScopeExit(TAction Action) noexcept(std::is_nothrow_move_constructible_v<TAction>)
      : FAction(std::move(Action)) {}
  ~TZVScopeExit() noexcept {
    if (FActive) FAction();
  }
  TZVScopeExit(const TZVScopeExit&) = delete;
  TZVScopeExit& operator=(const TZVScopeExit&) = delete;
  // The work succeeded: the action is not run.
  void Dismiss() noexcept { FActive = false; }

 private:
  TAction FAction;
  bool FActive = true;
};

template <typename TAction>
class [[nodiscard]] TZVOnFailure {
 public:
  explicit TZVOnFailure(TAction Action) noexcept(std::is_nothrow_move_constructible_v<TAction>)
      : FAction(std::move(Action)), FUncaught(std::uncaught_exceptions()) {}
  ~TZVOnFailure() noexcept {
    if (std::uncaught_exceptions() > FUncaught) FAction();
  }
  TZVOnFailure(const TZVOnFailure&) = delete;
  TZVOnFailure& operator=(const TZVOnFailure&) = delete;

 private:
  TAction FAction;
  int FUncaught;
};

template <typename TAction>
[[nodiscard]] TZVScopeExit<std::decay_t<TAction>> ZVOnScopeExit(TAction&& Action) {
  return TZVScopeExit<std::decay_t<TAction>>(std::forward<TAction>(Action));
}

template <typename TAction>
[[nodiscard]] TZVOnFailure<std::decay_t<TAction>> ZVOnFailure(TAction&& Action) {
  return TZVOnFailure<std::decay_t<TAction>>(std::forward<TAction>(Action));
}

// Runs Body, then Undo however Body ends, and gives Body's result. Undo runs outside a destructor:
// when Body raised and Undo raises too, Undo's exception is the one that goes on.
template <typename TBody, typename TUndo>
decltype(auto) ZVFinally(TBody&& Body, TUndo&& Undo) {
  using TResult = std::invoke_result_t<TBody&>;
  if constexpr (std::is_void_v<TResult>) {
    try {
      Body();
    } catch (...) {
      Undo();
      throw;
    }
    Undo();
  } else {
    TResult result = [&]() -> TResult {
      try {
        return Body();
      } catch (...) {
        Undo();
        throw;
      }
    }();
    Undo();
    return result;
  }
}

// Runs Body; when it raises, runs Undo and raises on (Undo's exception, when it raises, instead).
template <typename TBody, typename TUndo>
decltype(auto) ZVUndoOnFailure(TBody&& Body, TUndo&& Undo) {
  try {
    return Body();
  } catch (...) {
    Undo();
    throw;
  }
}

// Runs Body(At), At being Stream's position now, then puts the stream back at At however Body
// ends, and gives Body's result. Going back can raise (a stream that cannot seek): it runs outside
// a destructor, so the stream's error reaches the caller (in place of Body's, when both raise).
template <typename TStreamType, typename TBody>
decltype(auto) ZVKeepingStreamPosition(TStreamType* Stream, TBody&& Body) {
  const auto at = Stream->Position();
  return ZVFinally([&]() -> decltype(auto) { return Body(at); }, [&] { Stream->SetPosition(at); });
}
