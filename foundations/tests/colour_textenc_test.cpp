/*
 * Checks the Ascii85 and run-length encoders against byte sequences worked out by hand. Two
 * helpers allocate an output buffer large enough for the worst case, run the encoder and cut the
 * result to the returned length. The Ascii85 helper also checks that both pointers moved by
 * exactly the amount read and written.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "zvtextenc.h"

namespace zvt_colour_textenc_test {

namespace {
std::string Ascii85(const std::vector<Byte>& In, Integer* Counter = nullptr, Integer* Written = nullptr) {
  std::string out(In.size() * 2 + 64, '\0');
  const Byte* s = In.data();
  char* d = out.data();
  Integer counter = 0;
  const Integer n = EncodeAscii85(s, static_cast<Integer>(In.size()), d, counter);
  EXPECT_EQ(d - out.data(), n);
  EXPECT_EQ(s, In.data() + In.size());
  if (Counter) *Counter = counter;
  if (Written) *Written = n;
  out.resize(n);
  return out;
}

// The worst case is a single byte, which takes two bytes, plus the end mark 128.
std::vector<Byte> RunLength(const std::vector<Byte>& In) {
  std::vector<Byte> out(In.size() * 2 + 1);
  const Integer n = EncodeRunLength(In.data(), static_cast<Integer>(In.size()), out.data());
  out.resize(n);
  return out;
}
}  // namespace

TEST(TextEncoders, Ascii85Groups) {
  // A full group is one big-endian number in base 85 with 33 added to each digit: "Man " is
  // 1298230816, with digits 24, 73, 80, 78, 61, hence 9jqo^. A short group of n bytes gives n + 1
  // characters and does not use the z form.
  struct { std::vector<Byte> In; std::string Out; } cases[] = {
      {{0, 0, 0, 0}, "z~>\r\n"},
      {{0}, "!!~>\r\n"},
      {{0, 0, 0, 0, 0}, "z!!~>\r\n"},
      {{'M', 'a', 'n', ' '}, "9jqo^~>\r\n"},
      {{'s', 'u', 'r', 'e', '.'}, "F*2M7/c~>\r\n"},
      {{255, 255, 255, 255}, "s8W-!~>\r\n"},
  };
  for (const auto& c : cases) {
    Integer counter = 0;
    EXPECT_EQ(Ascii85(c.In, &counter), c.Out);
    // The counter leaves out the four closing characters.
    EXPECT_EQ(counter, static_cast<Integer>(c.Out.size()) - 4);
  }
  const Byte one[3] = {1, 2, 3};
  const Byte* s = one;
  char buf[8];
  char* d = buf;
  EXPECT_EQ(EncodeAscii85Group(s, 3, d), 4);
  EXPECT_EQ(s, one + 3);
  EXPECT_EQ(d, buf + 4);
}

TEST(TextEncoders, Ascii85LineBreaks) {
  std::vector<Byte> in(60, 'x');  // fifteen groups of five characters
  Integer counter = 0, written = 0;
  std::string out = Ascii85(in, &counter, &written);
  ASSERT_EQ(out.size(), 75u + 2 + 4);
  EXPECT_EQ(out.substr(75, 2), "\r\n");
  EXPECT_EQ(out.substr(77), "~>\r\n");
  // Line breaks are not counted either.
  EXPECT_EQ(counter, 75);
  in.push_back('x');
  out = Ascii85(in);
  EXPECT_EQ(out.substr(75, 2), "\r\n");
  EXPECT_EQ(out.substr(77), "GQ~>\r\n");
  EXPECT_EQ(Ascii85({}), "~>\r\n");
}

TEST(TextEncoders, RunLength) {
  // A run is stored as 257 minus its length, a literal as its length minus one.
  struct { std::vector<Byte> In, Out; } cases[] = {
      {{7, 7, 7, 7, 7}, {252, 7, 128}},
      {{1, 2, 3}, {2, 1, 2, 3, 128}},
      {{1, 2, 2, 3}, {1, 1, 2, 1, 2, 3, 128}},  // the pair's first byte stays in the literal
      {{9}, {0, 9, 128}},
      {{}, {128}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunLength(c.In), c.Out);
  std::vector<Byte> runs(200, 5);
  // 200 splits into runs of 128 and 72, giving 257 - 128 = 129 and 257 - 72 = 185.
  EXPECT_EQ(RunLength(runs), (std::vector<Byte>{129, 5, 185, 5, 128}));
  std::vector<Byte> literal(130);
  for (size_t i = 0; i < literal.size(); ++i) literal[i] = Byte(i);
  const std::vector<Byte> out = RunLength(literal);
  ASSERT_EQ(out.size(), 1 + 128 + 1 + 2 + 1u);
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[129], 1);
  // This 128 is the data byte at index 128, not the end mark.
  EXPECT_EQ(out[130], 128);
}

}  // namespace zvt_colour_textenc_test
