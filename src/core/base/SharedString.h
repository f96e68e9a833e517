#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

// A text that is never changed once made, shared by copying: a copy is one pointer and one
// more count, so the many holders of one text (the connections of one process or of one
// country) keep it once. Copies may be made and dropped on any thread. Assigning another
// text makes a new one; a text others hold is never touched. The empty text holds nothing.
class SharedString {
public:
    SharedString() = default;
    explicit SharedString(std::string text) {
        if (!text.empty()) {
            rep_ = new Rep{std::move(text), {1}};
        }
    }
    SharedString(const SharedString& other) noexcept : rep_(other.rep_) {
        if (rep_ != nullptr) {
            rep_->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    SharedString(SharedString&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
    SharedString& operator=(const SharedString& other) noexcept {
        SharedString copy(other);
        std::swap(rep_, copy.rep_);
        return *this;
    }
    SharedString& operator=(SharedString&& other) noexcept {
        SharedString taken(std::move(other));
        std::swap(rep_, taken.rep_);
        return *this;
    }
    SharedString& operator=(std::string text) {
        SharedString made(std::move(text));
        std::swap(rep_, made.rep_);
        return *this;
    }
    SharedString& operator=(const char* text) { return *this = std::string(text); }
    ~SharedString() {
        if (rep_ != nullptr && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete rep_;
        }
    }

    const std::string& str() const { return rep_ != nullptr ? rep_->text : Empty(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return rep_ == nullptr; }
    size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }
    const char* data() const { return str().data(); }
    void clear() { *this = SharedString(); }
    // Whether both hold the very same text, not only equal ones.
    bool SameAs(const SharedString& other) const { return rep_ == other.rep_; }

    friend bool operator==(const SharedString& a, const SharedString& b) {
        return a.rep_ == b.rep_ || a.str() == b.str();
    }
    friend bool operator==(const SharedString& a, std::string_view b) { return a.str() == b; }
    friend std::string operator+(const SharedString& a, std::string_view b) {
        return a.str() + std::string(b);
    }
    friend std::string operator+(std::string_view a, const SharedString& b) {
        return std::string(a) + b.str();
    }
    friend std::ostream& operator<<(std::ostream& out, const SharedString& s) {
        return out << s.str();
    }

private:
    struct Rep {
        std::string text;
        std::atomic<uint32_t> refs;
    };
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }

    Rep* rep_ = nullptr;
};
