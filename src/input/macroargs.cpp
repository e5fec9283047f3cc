// Macro arguments and the unique-label suffix. Texts are immutable and
// shared between slots, so saving a context copies pointers only.
#include "input/macroargs.h"

#include <charconv>

#include "base/diag.h"

MacroArgs macroArgs;
ArgText::Shared* ArgText::freeRecords_ = nullptr;

namespace {

// A record keeps a text's storage for reuse only up to this capacity, so a
// huge argument does not stay allocated once it is dropped.
constexpr std::size_t MaxKeptTextCapacity = 256;

// Room for "_" and the decimal digits of any 32-bit counter.
constexpr std::size_t SuffixTextSize = 16;

// The suffix's text, "_" and the decimal counter; null when absent.
// to_chars, as printf's formatting would cost more than the rest of an
// invocation.
const std::string* suffixText(const SuffixSlot& suffix)
{
    static std::string text;
    if (!suffix.present)
        return nullptr;
    char digits[SuffixTextSize];
    digits[0] = '_';
    const std::to_chars_result end = std::to_chars(digits + 1, digits + sizeof digits, suffix.counter);
    text.assign(digits, static_cast<std::size_t>(end.ptr - digits));
    return &text;
}

// Puts a text into the first absent pending slot.
void addPendingText(ArgText text)
{
    for (ArgText& slot : macroArgs.pending.arg) {
        if (!slot) {
            slot = std::move(text);
            return;
        }
    }
    reportError("A maximum of 9 arguments allowed");
}

} // namespace

ArgText ArgText::make(std::string_view text)
{
    ArgText made;
    if (Shared* record = freeRecords_) {
        freeRecords_ = record->nextFree;
        made.text_ = record;
        record->holders = 1;
        record->text.assign(text);
    } else {
        made.text_ = new Shared{std::string(text), 1, nullptr};
    }
    return made;
}

void ArgText::recycle(Shared* record)
{
    if (record->text.capacity() > MaxKeptTextCapacity)
        record->text = std::string();
    record->nextFree = freeRecords_;
    freeRecords_ = record;
}

void addMacroArg(const char* text)
{
    if (!text) {
        // An absent argument leaves the first absent slot as it is; only a
        // tenth argument is refused.
        for (const ArgText& slot : macroArgs.pending.arg)
            if (!slot)
                return;
        reportError("A maximum of 9 arguments allowed");
        return;
    }
    addMacroArg(std::string_view(text));
}

void addMacroArg(std::string_view text)
{
    addPendingText(ArgText::make(text));
}

void makeUniqueSuffix(int32_t counter)
{
    macroArgs.pending.suffix = SuffixSlot{counter, true};
}

void activatePendingArgs()
{
    // Slot by slot: a moved-from slot is left absent, so pending ends empty.
    for (int i = 0; i < MaxMacroArgs; i++)
        macroArgs.current.arg[i] = std::move(macroArgs.pending.arg[i]);
    macroArgs.current.suffix = macroArgs.pending.suffix;
    macroArgs.pending.suffix = SuffixSlot{};
}

void copyArgsToPending()
{
    // The texts never change once stored, so sharing them is as good as a
    // copy: SHIFT on the copies only drops the copies' slots.
    for (const ArgText& slot : macroArgs.current.arg)
        if (slot)
            addPendingText(slot);
}

const std::string* getMacroArg(int index)
{
    if (index >= 1 && index <= MaxMacroArgs)
        return macroArgs.current.arg[index - 1].get();
    if (index == -1)
        return suffixText(macroArgs.current.suffix);
    return nullptr;
}

int countMacroArgs()
{
    int count = 0;
    while (count < MaxMacroArgs && macroArgs.current.arg[count])
        count++;
    return count;
}

void shiftMacroArgs()
{
    ArgText* args = macroArgs.current.arg;
    for (int i = 0; i + 1 < MaxMacroArgs; i++)
        args[i] = std::move(args[i + 1]);
    args[MaxMacroArgs - 1].reset();
}

void saveMacroArgs(ArgSlots& into)
{
    into = macroArgs.current;
}

void restoreMacroArgs(const ArgSlots& from)
{
    macroArgs.current = from;
}

void releaseMacroArgs()
{
    for (ArgText& slot : macroArgs.current.arg)
        slot.reset();
    macroArgs.current.suffix = SuffixSlot{};
}

void resetMacroArgs()
{
    macroArgs.current = ArgSlots{};
    macroArgs.pending = ArgSlots{};
}
