// The ARM assembler: lines to byte-code texts, as one table of inputs and
// expected encodings or errors, and the round trip through the disassembler.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "arm/Assembler.h"
#include "arm/WordDecoder.h"
#include "base/TextConv.h"
#include "pe/BinFile.h"

namespace {

struct AsmCase {
  const char* Line;
  const char* Row;       // the row's offset text
  const char* Expected;  // the byte-code text, "" for invalid
  const char* Error;     // the conversion error's message, or nullptr
};

constexpr const char* kRow = "00011000";

// The listing's text of a byte-code text (file order) at a row.
std::string Shown(const std::string& code, const char* row) {
  std::uint32_t word = 0;
  for (int k = 0; k < 4; ++k) word |= conv::HexToUInt32(code.substr(2 * k, 2)) << (8 * k);
  char buf[disasm::kMaxRowText];
  return std::string(buf, disasm::ClassicDecoder().Decode(word, conv::HexToUInt64(row), buf).Length);
}

// Branch fields for the row at 00011000: target - row, truncated toward zero to
// words, minus 2, in 24 bits, bytes in file order, then the top byte.
const AsmCase kCases[] = {
    // Everyday lines.
    {"ret", kRow, "0EF0A0E1", nullptr},
    {"mov r1, #1F", kRow, "1F10A0E3", nullptr},
    {"cmp r2, 10", kRow, "100052E3", nullptr},
    {"MOVEQ R0, #1", kRow, "0100A003", nullptr},
    {"movhi r14, #80", kRow, "80E0A083", nullptr},
    {"cmpeq r7, #FF", kRow, "FF005703", nullptr},
    {"mov r3, r12", kRow, "0C30A0E1", nullptr},
    {"movne r4, r5", kRow, "0540A011", nullptr},
    {"cmp r0,r1", kRow, "010050E1", nullptr},
    {"BNE   loc_11058", kRow, "1400001A", nullptr},
    {"B LOC_11008", kRow, "000000EA", nullptr},
    {"B LOC_00011000", kRow, "FEFFFFEA", nullptr},
    {"b 10FF0", kRow, "FAFFFFEA", nullptr},
    {"BL LOC_12000", kRow, "FE0300EB", nullptr},
    {"bleq loc_10000", kRow, "FEFBFF0B", nullptr},
    // The remaining table entries.
    {"NOP", kRow, "0000A0E1", nullptr},  // MOV R0, R0, the no-operation of ARM
    {"MOVGE R3, #4", kRow, "0430A0A3", nullptr},
    {"MOVEQ R2, R9", kRow, "0920A001", nullptr},
    {"BEQ 11008", kRow, "0000000A", nullptr},
    {"BCS 11008", kRow, "0000002A", nullptr},
    {"BCC 11008", kRow, "0000003A", nullptr},
    {"BMI 11008", kRow, "0000004A", nullptr},
    {"BPL 11008", kRow, "0000005A", nullptr},
    {"BHI 11008", kRow, "0000008A", nullptr},
    {"BLS 11008", kRow, "0000009A", nullptr},
    {"BGE 11008", kRow, "000000AA", nullptr},
    {"BLT 11008", kRow, "000000BA", nullptr},
    {"BGT 11008", kRow, "000000CA", nullptr},
    {"BLE 11008", kRow, "000000DA", nullptr},
    // Letter case, blanks, control characters and the disassembler's spacing.
    {"  \tmOv   r1 ,   #1f \r\n", kRow, "1F10A0E3", nullptr},
    {"MOV   R1, #1F", kRow, "1F10A0E3", nullptr},
    {"BL    loc_12000", kRow, "FE0300EB", nullptr},
    {"ret\t", kRow, "0EF0A0E1", nullptr},
    {"CMP   R0 , R1", kRow, "010050E1", nullptr},
    // Only the space separates the mnemonic.
    {"MOV\tR0, #1", kRow, "", nullptr},
    {"RET,", kRow, "", nullptr},
    // Immediates: "#" optional, hexadecimal only, 0 to FF.
    {"MOV R0, 5", kRow, "0500A0E3", nullptr},
    {"MOV R0, #5", kRow, "0500A0E3", nullptr},
    {"MOV R0, #0", kRow, "0000A0E3", nullptr},
    {"MOV R0, #FF", kRow, "FF00A0E3", nullptr},
    {"MOV R0, #000000FF", kRow, "FF00A0E3", nullptr},
    {"MOV R0, #100", kRow, "", nullptr},
    {"MOV R0, ##5", kRow, "", nullptr},
    {"MOV R0, #0x5", kRow, "", nullptr},
    {"MOV R0, #$5", kRow, "", nullptr},
    {"MOV R0, #", kRow, "", nullptr},
    {"MOV R0, #1FFFFFFFF", kRow, "", nullptr},
    // Registers: R0 to R14 through the general integer parse.
    {"MOV R14, R0", kRow, "00E0A0E1", nullptr},
    {"MOV R0, R14", kRow, "0E00A0E1", nullptr},
    {"MOV R0, R15", kRow, "", nullptr},
    {"MOV R15, R0", kRow, "", nullptr},
    {"MOV R15, #1", kRow, "", nullptr},
    {"MOV R-1, #1", kRow, "", nullptr},
    {"MOV R$A, #1", kRow, "01A0A0E3", nullptr},
    {"MOV R0XE, #1", kRow, "01E0A0E3", nullptr},
    {"MOV RX10, #1", kRow, "", nullptr},
    {"MOV R007, #1", kRow, "0170A0E3", nullptr},
    {"CMP R1R2, #1", kRow, "", nullptr},  // the number ends at a further R, and R2 is not read
    {"MOV PC, LR", kRow, "", nullptr},
    {"MOV SP, #1", kRow, "", nullptr},
    // Nothing is written without what it cannot read: operands after the
    // second, a shift, a stray comma. Empty fields count.
    {"MOV R0, R1, R2", kRow, "", nullptr},
    {"MOV R0, #1, garbage", kRow, "", nullptr},
    {"MOV R3, R7, LSL #24", kRow, "", nullptr},
    {"CMP R0, R1, LSL #2", kRow, "", nullptr},
    {"MOV R0, R1,", kRow, "", nullptr},
    {"RET ,", kRow, "", nullptr},
    {"B 11008,", kRow, "", nullptr},
    {"BL    loc_12708 ; COREDLL.dll#685", kRow, "", nullptr},
    {"MOV , R1", kRow, "", nullptr},
    {"MOV ,", kRow, "", nullptr},
    {"B ,11008", kRow, "", nullptr},
    // Forms the table does not hold.
    {"RET R0", kRow, "", nullptr},
    {"B", kRow, "", nullptr},
    {"", kRow, "", nullptr},
    {"   ", kRow, "", nullptr},
    {"MOVNE R0, #1", kRow, "", nullptr},
    {"MOVGE R0, R1", kRow, "", nullptr},
    {"MOVHI R0, R1", kRow, "", nullptr},
    {"CMPEQ R0, R1", kRow, "", nullptr},
    {"ADD R0, R1", kRow, "", nullptr},
    {"LDR R0, #4", kRow, "", nullptr},
    {"NOP 11008", kRow, "", nullptr},
    {"MOV 5, #1", kRow, "", nullptr},
    // Branch targets.
    {"B R1", kRow, "", nullptr},
    {"B LOC_", kRow, "", nullptr},
    {"B LOC_LOC_11008", kRow, "", nullptr},
    {"B 123456789", kRow, "", nullptr},
    {"B 000011008", kRow, "000000EA", nullptr},  // 8 significant digits
    {"B 11009", kRow, "000000EA", nullptr},      // 9 / 4 = 2, minus 2
    {"B 1100B", kRow, "000000EA", nullptr},
    {"B 1100C", kRow, "010000EA", nullptr},
    {"B 10FFF", kRow, "FEFFFFEA", nullptr},           // -1 / 4 = 0, not -1
    {"B 10FFB", kRow, "FDFFFFEA", nullptr},           // -5 / 4 = -1, not -2
    {"B 2011008", kRow, "000080EA", nullptr},         // the field's sign bit
    {"B 4011008", kRow, "000000EA", nullptr},         // only the low 24 bits are kept
    {"B 0", "FFFFFFF8", "000000EA", nullptr},         // 32-bit wrap forward
    {"B FFFFFFF8", "00000000", "FCFFFFEA", nullptr},  // and backward
    {"B 11008", "100011000", "000000EA", nullptr},    // a 9-digit row address
    {"B 11008", "00011004", "FFFFFFEA", nullptr},
    // The row address is read only for a branch whose target passed.
    {"RET", "", "0EF0A0E1", nullptr},
    {"MOV R0, #1", "", "0100A0E3", nullptr},
    {"B R1", "", "", nullptr},
    {"B 11008", "", "", "'$' is not a valid integer value"},
    {"B 11008", "0001100G", "", "'$0001100G' is not a valid integer value"},
    {"LDR 11008", "", "", "'$' is not a valid integer value"},
    // Register numbers that are no integer end assembling, whatever the mnemonic.
    {"MOV R0, RX", kRow, "", "'X' is not a valid integer value"},
    {"LDR R0, RX", kRow, "", "'X' is not a valid integer value"},
    {"MOV R, #1", kRow, "", "'' is not a valid integer value"},
    {"MOV R1!, #1", kRow, "", "'1!' is not a valid integer value"},
    {"MOV R0, R1!", kRow, "", "'1!' is not a valid integer value"},
    {"MOV R0, R", kRow, "", "'' is not a valid integer value"},
    {"MOV R15, RX", kRow, "", "'X' is not a valid integer value"},  // both read before the range test
    {"MOV RX, #100", kRow, "", "'X' is not a valid integer value"},
    {"FOO RX, 1", kRow, "", "'X' is not a valid integer value"},
    {"MOV R 1, #1", kRow, "", "' 1' is not a valid integer value"},
};

}  // namespace

TEST(AssembleLine, Table) {
  for (const AsmCase& c : kCases) {
    SCOPED_TRACE(std::string("line \"") + c.Line + "\" at \"" + c.Row + "\"");
    std::optional<std::string> result;
    std::optional<std::string> error;
    try {
      result = armasm::AssembleLine(c.Line, c.Row);
    } catch (const EConvertError& e) {
      error = e.what();
    }
    if (c.Error) {
      EXPECT_EQ(error, std::optional<std::string>(c.Error));
      EXPECT_FALSE(result.has_value());
    } else {
      ASSERT_FALSE(error.has_value()) << *error;
      EXPECT_EQ(*result, c.Expected);
      EXPECT_TRUE(result->empty() || result->size() == 8);
    }
  }
}

// What the listing shows for an assembled word, confirmed unchanged in the
// prompt, gives the same word again.
TEST(AssembleLine, RoundTripThroughTheDisassembler) {
  const char* const kLines[] = {
      "RET",         "NOP",          "B 11008",      "B 11000",      "B 10000",        "BEQ 11058",    "BNE 12000",
      "BCS 11010",   "BCC 10FF0",    "BMI 11100",    "BPL 11004",    "BHI 20000",      "BLS 11020",    "BGE 11030",
      "BLT 1000",    "BGT 11040",    "BLE 11050",    "BL 12000",     "BLEQ 10000",     "B 2011004",    "MOV R0, #0",
      "MOV R1, #1F", "MOV R14, #FF", "MOVEQ R0, #1", "MOVGE R3, #4", "MOVHI R14, #80", "CMP R2, #10",  "CMPEQ R7, #FF",
      "MOV R3, R12", "MOV R0, R0",   "MOVEQ R2, R9", "MOVNE R4, R5", "CMP R0, R1",     "CMP R14, R13",
  };
  const char* const kRows[] = {"00011000", "00011004", "80000000"};
  for (const char* row : kRows) {
    for (const char* line : kLines) {
      SCOPED_TRACE(std::string(line) + " at " + row);
      const std::string code = armasm::AssembleLine(line, row);
      ASSERT_EQ(code.size(), 8u);
      const std::string shown = Shown(code, row);
      std::string again;
      try {
        again = armasm::AssembleLine(shown, row);
      } catch (const EConvertError& e) {
        ADD_FAILURE() << "\"" << shown << "\": " << e.what();
      }
      EXPECT_EQ(again, code) << "shown as \"" << shown << "\"";
    }
  }
}
