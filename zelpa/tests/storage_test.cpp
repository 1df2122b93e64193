// Lines and buffers: the editing primitives and what they do to every window.
#include "fake_console.h"
#include "keys.h"

#include <gtest/gtest.h>

using namespace zelpa;
using namespace zelpa_test;

namespace {

// Each test starts and stops the fake console, so the editor state begins fresh every time.
class ZelpaStorage : public ::testing::Test {
  protected:
    void SetUp() override { fake_start(); }
    void TearDown() override { fake_stop(); }
};

// An empty buffer has no text line; the first insertion creates one and leaves dot after the new
// bytes.
TEST_F(ZelpaStorage, InsertIntoEmptyBufferCreatesFirstLineWithDotAfterText) {
    ASSERT_EQ(linsert(ed, 3, 'x'), STATUS_OK);
    EXPECT_EQ(buffer_text(), "xxx\n");
    EXPECT_EQ(ed.cur_window->dot_line, line_at(0));
    EXPECT_EQ(ed.cur_window->dot_offset, 3);
    EXPECT_TRUE(ed.cur_buffer->buffer_flags & BUFFER_CHANGED);
}

// A 16-byte line fills its 16-byte capacity exactly. One more byte grows it by a step of 16, to
// 32.
TEST_F(ZelpaStorage, LineCapacityGrowsInStepsOfSixteen) {
    load_text(std::string(16, 'a'));
    EXPECT_EQ(static_cast<int>(line_at(0)->size()), 16);
    dot_to(0, 16);
    ASSERT_EQ(linsert(ed, 1, 'b'), STATUS_OK);
    EXPECT_EQ(static_cast<int>(line_at(0)->size()), 32);
    EXPECT_EQ(buffer_text(), std::string(16, 'a') + "b\n");
}

TEST_F(ZelpaStorage, DeleteCharsAtBufferEnds) {
    // end_of_file leaves dot on the header line, where there is nothing to delete.
    end_of_file(ed, false, 1);
    EXPECT_EQ(delete_chars(ed, 1, false), STATUS_FAIL); // dot on the header line
    load_text("ab\n");
    dot_to(0, 2);
    EXPECT_EQ(delete_chars(ed, 1, false), STATUS_OK); // the last line break stays
    EXPECT_EQ(buffer_text(), "ab\n");
    // Deleting the break before an empty last line removes that line, leaving "ab\n".
    load_text("ab\n\n");
    dot_to(1, 0);
    EXPECT_EQ(delete_chars(ed, 1, false), STATUS_OK); // an empty last line goes
    EXPECT_EQ(buffer_text(), "ab\n");
}

// Joining "abc" and "defg" moves the other window's dot from offset 2 of "defg" to 3 + 2 = 5 on
// the joined line.
TEST_F(ZelpaStorage, DeletingALineBreakMovesOtherWindowsDotOntoJoinedLine) {
    load_text("abc\ndefg\n");
    ASSERT_EQ(split_current_window(ed, false, 1), STATUS_OK);
    window *other = ed.cur_window == ed.window_list ? ed.window_list->next : ed.window_list;
    other->dot_line = line_at(1);
    other->dot_offset = 2;
    dot_to(0, 3);
    ASSERT_EQ(delete_chars(ed, 1, false), STATUS_OK);
    EXPECT_EQ(buffer_text(), "abcdefg\n");
    EXPECT_EQ(other->dot_line, line_at(0));
    EXPECT_EQ(other->dot_offset, 5);
}

// Inserting 2 bytes at offset 3 leaves references at 1 and at 3 where they are. A reference at 5
// moves to 7, and dot ends at 5.
TEST_F(ZelpaStorage, InsertionMovesOtherWindowsDotOnlyWhenAfterIt) {
    load_text("abcdef\n");
    ASSERT_EQ(split_current_window(ed, false, 1), STATUS_OK);
    window *other = ed.cur_window == ed.window_list ? ed.window_list->next : ed.window_list;
    struct {
        int other_offset, expected;
    } cases[] = {{1, 1}, {3, 3}, {5, 7}};
    for (auto c : cases) {
        load_text("abcdef\n");
        other->dot_line = line_at(0);
        other->dot_offset = c.other_offset;
        other->mark_line = line_at(0);
        other->mark_offset = c.other_offset;
        dot_to(0, 3);
        ASSERT_EQ(linsert(ed, 2, 'z'), STATUS_OK);
        EXPECT_EQ(other->dot_offset, c.expected) << c.other_offset;
        EXPECT_EQ(other->mark_offset, c.expected) << c.other_offset;
        EXPECT_EQ(ed.cur_window->dot_offset, 5);
    }
}

// Splitting at offset 5 moves the mark at 8 to the new line at 8 - 5 = 3. Dot goes to the start of
// the new line.
TEST_F(ZelpaStorage, SplittingALineKeepsReferencesOnTheirCharacters) {
    load_text("hello world\n");
    ed.cur_window->mark_line = line_at(0);
    ed.cur_window->mark_offset = 8;
    dot_to(0, 5);
    ASSERT_EQ(insert_newline(ed), STATUS_OK);
    EXPECT_EQ(buffer_text(), "hello\n world\n");
    EXPECT_EQ(ed.cur_window->dot_line, line_at(1));
    EXPECT_EQ(ed.cur_window->dot_offset, 0);
    EXPECT_EQ(ed.cur_window->mark_line, line_at(1));
    EXPECT_EQ(ed.cur_window->mark_offset, 3);
}

TEST_F(ZelpaStorage, KillingManyLinesKeepsKillTextAndDotValid) {
    std::string text;
    for (int i = 0; i < 200; i++)
        text += "line " + std::to_string(i) + "\n";
    load_text(text);
    ASSERT_EQ(split_current_window(ed, false, 1), STATUS_OK);
    window *other = ed.cur_window == ed.window_list ? ed.window_list->next : ed.window_list;
    other->dot_line = line_at(150);
    other->dot_offset = 3;
    dot_to(0, 2);
    long count =
        static_cast<long>(text.size()) - 2 - 8; // up to "line 199" minus its last 6 characters
    kill_clear(ed);
    ASSERT_EQ(delete_chars(ed, count, true), STATUS_OK);
    EXPECT_EQ(buffer_text(), "li" + text.substr(2 + count));
    std::string killed;
    // kill_byte returns a negative value past the end of the kill text, which ends the copy.
    for (size_t i = 0; kill_byte(ed, i) >= 0; i++)
        killed += static_cast<char>(kill_byte(ed, i));
    EXPECT_EQ(killed, text.substr(2, count));
    EXPECT_EQ(other->dot_line, line_at(0));
    EXPECT_EQ(other->dot_offset, 2);
}

TEST_F(ZelpaStorage, ClearingAChangedBufferAsksAndNoKeepsEverything) {
    // The queued "n" answers the discard prompt. Clearing then fails and keeps the text, while "y"
    // empties the buffer and puts dot on the header line.
    type("abc");
    fake.input += "n";
    EXPECT_EQ(clear_buffer(ed, ed.cur_buffer), STATUS_FAIL);
    EXPECT_EQ(message_line(), "Discard changes [y/n]?");
    EXPECT_EQ(buffer_text(), "abc\n");
    fake.input += "y";
    EXPECT_EQ(clear_buffer(ed, ed.cur_buffer), STATUS_OK);
    EXPECT_EQ(buffer_text(), "");
    EXPECT_EQ(ed.cur_window->dot_line, ed.cur_buffer->header_line);
}

// Names sort by byte value: 'A' (0x41) before '[' (0x5B) before lower-case letters.
TEST_F(ZelpaStorage, BuffersAreKeptInByteOrderOfTheirNames) {
    find_buffer(ed, "zeta", true, 0);
    find_buffer(ed, "Alpha", true, 0);
    find_buffer(ed, "beta", true, 0);
    std::string order;
    for (buffer *bp = ed.buffer_list; bp; bp = bp->next)
        order += bp->buffer_name + " ";
    EXPECT_EQ(order, "Alpha [List] beta main zeta ");
    // Asking for the builtin list buffer by name returns null with a message.
    EXPECT_EQ(find_buffer(ed, "[List]", false, 0), nullptr);
    EXPECT_EQ(message_line(), "Cannot select builtin buffer");
}

TEST_F(ZelpaStorage, ViewModeRefusesEveryPrimitive) {
    load_text("abc\n");
    ed.cur_buffer->modes |= MODE_VIEW;
    EXPECT_EQ(linsert(ed, 1, 'x'), STATUS_FAIL);
    EXPECT_EQ(insert_newline(ed), STATUS_FAIL);
    EXPECT_EQ(delete_chars(ed, 1, false), STATUS_FAIL);
    EXPECT_EQ(buffer_text(), "abc\n");
    EXPECT_EQ(message_line(), "[Key illegal in VIEW mode]");
}

TEST_F(ZelpaStorage, SwitchingBuffersSavesAndRestoresTheDot) {
    load_text("one\ntwo\n");
    dot_to(1, 2);
    buffer *other = find_buffer(ed, "other", true, 0);
    switch_buffer(ed, other);
    EXPECT_EQ(ed.cur_buffer, other);
    buffer *main_buffer = find_buffer(ed, "main", false, 0);
    EXPECT_EQ(main_buffer->window_count, 0);
    EXPECT_EQ(delete_buffer_record(ed, other), STATUS_FAIL);
    EXPECT_EQ(message_line(), "Buffer is being displayed");
    switch_buffer(ed, main_buffer);
    EXPECT_EQ(ed.cur_window->dot_line, line_at(1));
    EXPECT_EQ(ed.cur_window->dot_offset, 2);
    EXPECT_EQ(delete_buffer_record(ed, other), STATUS_OK);
    EXPECT_EQ(find_buffer(ed, "other", false, 0), nullptr);
}

} // namespace
