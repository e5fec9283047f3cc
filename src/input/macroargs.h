// Macro arguments \1..\9 and the unique-label suffix \@.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

constexpr int MaxMacroArgs = 9;

// Slots share their texts; a text lives as long as some slot holds it.
// An argument text: immutable once made and shared between slots by a
// count of its holders. The count is a plain integer, not an atomic one:
// the assembler runs on one thread, and saving or restoring a context
// copies every slot.
class ArgText {
public:
    ArgText() = default;
    static ArgText make(std::string_view text);
    ArgText(const ArgText& other) : text_(other.text_) { hold(); }
    ArgText(ArgText&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    ArgText& operator=(const ArgText& other)
    {
        if (text_ != other.text_) {
            drop();
            text_ = other.text_;
            hold();
        }
        return *this;
    }
    ArgText& operator=(ArgText&& other) noexcept
    {
        if (this != &other) {
            drop();
            text_ = other.text_;
            other.text_ = nullptr;
        }
        return *this;
    }
    ~ArgText() { drop(); }

    const std::string* get() const { return text_ ? &text_->text : nullptr; }
    explicit operator bool() const { return text_ != nullptr; }
    void reset()
    {
        drop();
        text_ = nullptr;
    }

private:
    struct Shared {
        std::string text;
        uint32_t holders;
        Shared* nextFree; // while unheld, in the list of records to reuse
    };
    void hold()
    {
        if (text_)
            text_->holders++;
    }
    void drop()
    {
        if (text_ && --text_->holders == 0)
            recycle(text_);
    }
    // An unheld record goes back to the free list (an invocation makes and
    // drops a record per argument; reuse saves the allocator round trip).
    static void recycle(Shared* record);
    // Unheld records, kept for reuse; never released (at the program's end
    // that would only cost time).
    static Shared* freeRecords_;
    Shared* text_ = nullptr;
};

// The suffix is kept as its counter and spelled only when read: most
// invocations never use it.
struct SuffixSlot {
    int32_t counter = 0;
    bool present = false;
};

struct ArgSlots {
    ArgText arg[MaxMacroArgs]; // null = absent
    SuffixSlot suffix;
};

struct MacroArgs {
    ArgSlots current;
    ArgSlots pending;
};

extern MacroArgs macroArgs;

void addMacroArg(const char* text); // null = absent argument
void addMacroArg(std::string_view text);
void makeUniqueSuffix(int32_t counter);
void activatePendingArgs();
void copyArgsToPending();
// 1..9: argument; -1: suffix; 0: always absent. Null when absent. The
// suffix's text is valid until the next call.
const std::string* getMacroArg(int index);
int countMacroArgs();
void shiftMacroArgs();
// Copy the ten current slots into, or back from, a saved context's slots.
void saveMacroArgs(ArgSlots& into);
void restoreMacroArgs(const ArgSlots& from);
void releaseMacroArgs();
void resetMacroArgs(); // all slots absent
