#pragma once
// The answers a scripted peer gives, one per question, in order: the user
// at a Retry/Print/Quit box, for one. Once the script runs out, every
// further question gets the fallback answer.
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace orderkit::testing {

template <typename Answer>
class ScriptedAnswers {
 public:
  explicit ScriptedAnswers(Answer fallback) : fallback_(fallback) {}

  // `answers = {1, 2};` scripts the next answers afresh.
  ScriptedAnswers& operator=(std::initializer_list<Answer> script) {
    script_.assign(script);
    next_ = 0;
    return *this;
  }

  Answer Next() { return next_ < script_.size() ? script_[next_++] : fallback_; }
  // Answers not given yet.
  size_t Left() const { return script_.size() - next_; }

 private:
  Answer fallback_;
  std::vector<Answer> script_;
  size_t next_ = 0;
};

}  // namespace orderkit::testing
