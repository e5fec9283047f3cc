// Source buffers: loading files, the normalising pass, and push-back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/driver.h"
#include "input/buffer.h"
#include "testutil.h"

namespace {

class BufferTest : public ::testing::Test {
protected:
    void SetUp() override { resetAssembler(); }
    void TearDown() override
    {
        if (currentBuffer)
            releaseBuffer(currentBuffer);
        resetAssembler();
    }

    // A buffer read from a file holding exactly these bytes.
    static LexBuffer* fromFile(const std::string& bytes)
    {
        std::FILE* file = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
        LexBuffer* buffer = createFileBuffer(file);
        std::fclose(file);
        return buffer;
    }

    // Reads the current buffer from the cursor to its NUL.
    static std::string rest() { return std::string(currentBuffer->cursor); }
};

std::string normalised(std::string text)
{
    normaliseText(text.data());
    return text;
}

TEST(NormaliseTest, LineEndsCommentsAndQuotes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a\nb\n", "a\nb\n"},
        {"a\r\nb\r\n", "a \nb \n"},
        {"a\n\rb\n\r", "a \nb \n"},
        {"a\rb\r", "a\nb\n"},
        {"a\r\r\nb", "a\n \nb"},
        {"ld a ; x\nb", "ld a    \nb"},
        {"x;\r\ny", "x  \ny"},
        {"x;c\ry;d\rz", "x  \ny  \nz"}, // a comment ends at a lone carriage return too
        {"db \";\" ; c\n", "db \";\"    \n"},
        // A quote inside a comment is blanked and opens no string.
        {"x ; \"q\nld ; y\n", "x     \nld    \n"},
        // Inside a string carriage returns and semicolons stay.
        {"\"a\r\n;b\" ;c\n", "\"a\r\n;b\"   \n"},
        // The escaped quote closes the string for this pass, the real
        // closing quote opens another: the comments stay up to the next quote.
        {"db \"a\\\"b\" ; c\nx ; d\n\" ; e\n", "db \"a\\\"b\" ; c\nx ; d\n\"    \n"},
        {";only", "     "},
        {"", ""},
        // Each line end pairs at most once, the earlier pairing first.
        {"\r\n\r", " \n\n"},
        {"\n\n\r", "\n \n"},
        {"\n\r\n", " \n\n"},
        {"\r\n\n\r", " \n \n"},
        {"x\n\r\r\n", "x \n \n"},
        {"\r\r", "\n\n"},
        {"\r", "\n"},
        {"\n\r", " \n"},
        // The line feed that ends a comment still pairs; inside an open
        // string nothing changes, and a closing quote is no line feed.
        {";c\n\r", "   \n"},
        {";c\r\n", "   \n"},
        {"\"s\"\r\n", "\"s\" \n"},
        {"\"a\n\"\r", "\"a\n\"\n"},
        {"\"a\n\r", "\"a\n\r"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(normalised(in), out) << "input: " << in;
}

TEST_F(BufferTest, FileBufferEndsWithLineFeed)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "\n"},
        {"x", "x\n"},
        {"a\r\nb\r\n", "a \nb \n\n"},
        {"ld ; c", "ld    \n"},
    };
    for (const auto& [bytes, text] : cases) {
        LexBuffer* b = fromFile(bytes);
        EXPECT_EQ(std::string(b->text, b->length), text) << "file: " << bytes;
        EXPECT_EQ(b->text[b->length], '\0');
        EXPECT_EQ(b->cursor, b->text);
        EXPECT_EQ(b->atLineStart, 1);
        releaseBuffer(b);
    }
}

TEST_F(BufferTest, NulByteEndsFileText)
{
    LexBuffer* b = fromFile(std::string("ab\0;c", 5));
    EXPECT_EQ(b->length, 6u);
    EXPECT_EQ(std::string(b->text), "ab");
    EXPECT_EQ(std::string(b->text, b->length), std::string("ab\0;c\n", 6)); // not normalised past it
    releaseBuffer(b);
}

TEST_F(BufferTest, TextBufferIsACopy)
{
    const char source[] = "nop\n;x";
    LexBuffer* b = createTextBuffer(source, 4);
    EXPECT_EQ(std::string(b->text), "nop\n");
    EXPECT_EQ(b->length, 4u);
    EXPECT_NE(b->text, source);
    releaseBuffer(b);
}

TEST_F(BufferTest, PushBackOrder)
{
    setCurrentBuffer(createTextBuffer("XYZ", 3));
    skipInput(1);
    unreadText("AB", 2);
    EXPECT_EQ(rest(), "ABYZ");
    unreadChar('Q');
    EXPECT_EQ(rest(), "QABYZ");
    skipInput(3);
    stepBackInput(2);
    EXPECT_EQ(rest(), "ABYZ");
    // The text pointer stays; pushed characters overwrite what was read.
    EXPECT_EQ(std::string(currentBuffer->text), "BYZ");
}

TEST_F(BufferTest, PushBackGrowsRoomBeyondItsSize)
{
    setCurrentBuffer(createTextBuffer("XY", 2));
    std::string big;
    for (int i = 0; i < 5000; i++)
        big += static_cast<char>('a' + i % 26);
    unreadText(big.data(), big.size());
    unreadChar('!');
    EXPECT_EQ(rest(), "!" + big + "XY");
    EXPECT_EQ(std::string(currentBuffer->text), "XY");
    // The room in front stays zero-filled, with a spare byte at least.
    ASSERT_GE(currentBuffer->cursor - currentBuffer->block.get(), 1);
    EXPECT_EQ(currentBuffer->cursor[-1], '\0');

    // Many small pushes in a row, as repeated expansions make them.
    for (int i = 0; i < 3000; i++)
        unreadText("ab", 2);
    EXPECT_EQ(rest().substr(0, 6), "ababab");
    EXPECT_EQ(rest().size(), 6000 + 1 + big.size() + 2);
    EXPECT_EQ(currentBuffer->cursor[-1], '\0');
}

TEST_F(BufferTest, FreshRoomIsZeroFilled)
{
    setCurrentBuffer(createTextBuffer("IF", 2));
    for (char* p = currentBuffer->block.get(); p < currentBuffer->text; p++)
        ASSERT_EQ(*p, '\0');
}

TEST_F(BufferTest, ReleasedBufferComesBackAsNew)
{
    LexBuffer* first = createTextBuffer("ABCDEFGHIJ", 10);
    setCurrentBuffer(first);
    skipInput(4);
    unreadText("pushed back", 11);
    first->atLineStart = 0;
    first->expansionEnds.push_back(3);
    releaseBuffer(first);
    EXPECT_EQ(currentBuffer, nullptr);

    LexBuffer* second = createTextBuffer("Q;", 1);
    EXPECT_EQ(second, first); // taken from the kept ones
    setCurrentBuffer(second);
    for (char* p = second->block.get(); p < second->text; p++)
        ASSERT_EQ(*p, '\0');
    EXPECT_EQ(std::string(second->text), "Q");
    EXPECT_EQ(second->length, 1u);
    EXPECT_EQ(second->cursor, second->text);
    EXPECT_EQ(second->atLineStart, 1);
    EXPECT_TRUE(second->expansionEnds.empty());
    // The end is the new text's NUL, not the end of the larger block.
    skipInput(100);
    EXPECT_EQ(second->cursor, second->text + 1);
    EXPECT_EQ(rest(), "");

    // A block whose room grew for a long push-back comes back as new too.
    unreadText(std::string(3000, 'x').data(), 3000);
    unreadChar('y');
    LexBuffer* grown = currentBuffer;
    releaseBuffer(grown);
    LexBuffer* third = createTextBuffer("Z", 1);
    EXPECT_EQ(third, grown);
    setCurrentBuffer(third);
    EXPECT_EQ(third->text - third->block.get(), static_cast<std::ptrdiff_t>(PushBackRoom));
    for (char* p = third->block.get(); p < third->text; p++)
        ASSERT_EQ(*p, '\0');
    EXPECT_EQ(rest(), "Z");
}

TEST_F(BufferTest, ReleasedFileBlockIsReadIntoAgain)
{
    // A file's block is too large for the small cache; the largest one
    // released is kept for the next file that fits (pass 2's main file).
    const std::string big(200000, 'a');
    LexBuffer* first = fromFile(big);
    setCurrentBuffer(first);
    skipInput(10);
    unreadText("pushed", 6);
    char* const block = first->block.get();
    releaseBuffer(first);

    LexBuffer* second = fromFile("nop\n" + std::string(100000, 'b'));
    EXPECT_EQ(second->block.get(), block);
    setCurrentBuffer(second);
    for (char* p = second->block.get(); p < second->text; p++)
        ASSERT_EQ(*p, '\0');
    EXPECT_EQ(second->length, 100005u);
    EXPECT_EQ(std::string(second->text, 4), "nop\n");
    EXPECT_EQ(second->text[100004], '\n');
    EXPECT_EQ(second->text[100005], '\0');
    releaseBuffer(second);

    // A larger file needs a block of its own.
    LexBuffer* third = fromFile(std::string(300000, 'c'));
    EXPECT_NE(third->block.get(), block);
    EXPECT_EQ(third->length, 300001u);
    releaseBuffer(third);
}

// Pass 2 opens the main file again: the text of a file unchanged since it
// was read, not written into, is taken again without reading; a change, a
// push-back or a file changed just before it was read means a new read.
TEST_F(BufferTest, UnchangedFileTextIsTakenAgain)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string tail(100000, 'a'); // beyond the small cache: kept on release
    dir.write("m.asm", "\tnop ; x\n" + tail);
    const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time("m.asm", settled);
    // A mark written straight into the text (no push-back): only a new
    // read clears it.
    const auto release = [](LexBuffer* b) {
        b->text[1] = 'N';
        releaseBuffer(b);
    };

    LexBuffer* first = readFileBuffer("m.asm");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->text, 9), "\tnop    \n");
    setCurrentBuffer(first);
    skipInput(5);
    release(first);
    LexBuffer* again = readFileBuffer("m.asm");
    EXPECT_EQ(again, first);
    EXPECT_EQ(std::string(again->text, 9), "\tNop    \n");
    EXPECT_EQ(again->cursor, again->text);
    EXPECT_EQ(again->length, 9u + tail.size() + 1);

    setCurrentBuffer(again);
    skipInput(4);
    unreadText("xy", 2);
    release(again);
    LexBuffer* pushedInto = readFileBuffer("m.asm");
    EXPECT_EQ(std::string(pushedInto->text, 9), "\tnop    \n");
    release(pushedInto);

    dir.write("m.asm", "\tret ; x\n" + tail); // the same size
    fs::last_write_time("m.asm", settled + std::chrono::seconds(1));
    LexBuffer* changed = readFileBuffer("m.asm");
    EXPECT_EQ(std::string(changed->text, 9), "\tret    \n");
    release(changed);

    dir.write("m.asm", "\tnop ; x\n" + tail);
    LexBuffer* recent = readFileBuffer("m.asm");
    EXPECT_EQ(std::string(recent->text, 9), "\tnop    \n");
    release(recent);
    LexBuffer* recentAgain = readFileBuffer("m.asm");
    EXPECT_EQ(std::string(recentAgain->text, 9), "\tnop    \n");
    releaseBuffer(recentAgain);

    EXPECT_EQ(readFileBuffer("missing.asm"), nullptr);
}

} // namespace
