#pragma once
// Scoped change of one environment variable for a test: its value (or its absence) comes back
// however the scope ends, so the next test of the same program sees the environment it started
// with.
//
//     station::test::ScopedEnv Home("HOME");
//     Home.Set("/home/op");

#include <cstdlib>
#include <optional>
#include <string>

namespace station::test {

class ScopedEnv {
public:
    explicit ScopedEnv(std::string Name) : Name_(std::move(Name)) {
        if (const char* Value = std::getenv(Name_.c_str())) Saved_ = Value;
    }
    ~ScopedEnv() {
        if (Saved_) ::setenv(Name_.c_str(), Saved_->c_str(), 1);
        else ::unsetenv(Name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const std::string& Value) { ::setenv(Name_.c_str(), Value.c_str(), 1); }
    void Unset() { ::unsetenv(Name_.c_str()); }

private:
    std::string Name_;
    std::optional<std::string> Saved_;
};

}  // namespace station::test
