// The one maker of listing rows: the window's fill stores what it makes in
// the grid, the listing stream and quenfit-cli write it out as it comes.
#pragma once

#include <cstdint>
#include <string_view>

#include "arm/ThumbDecoder.h"
#include "arm/WordDecoder.h"
#include "listing/ImageRows.h"
#include "listing/RowModel.h"

// The code rows of a file: where they lie and the mapping that holds them.
struct TCodeRows {
  const std::uint8_t* View = nullptr;  // the mapped file; nullptr with no rows
  TRowLayout Layout;
  std::uint32_t Count() const { return View ? Layout.Rows : 0; }
};

inline TCodeRows ImageCodeRows(const TBinFile& image) {
  const TRowLayout layout = ImageCodeLayout(image);
  return {layout.Rows ? image.MappedView : nullptr, layout};
}

struct TProducedRow {
  std::uint32_t Row = 0;
  TRowPlace Place;
  TRowCode Code;
  std::string_view Text;  // the decoder's text
  bool HasTarget = false;
  std::uint32_t Target = 0;
};

class TRowProducer {
 public:
  // thumb reads the layout's Thumb rows; without it they read as ARM words.
  TRowProducer(const TCodeRows& rows, const disasm::IWordDecoder& decoder, const disasm::IThumbDecoder* thumb = nullptr)
      : rows_(rows), decoder_(&decoder), thumb_(thumb) {}
  std::uint32_t Rows() const { return rows_.Count(); }
  // Row n (1 .. Rows()); its text is written to text (disasm::kMaxRowText
  // bytes) and viewed from the row.
  TProducedRow Produce(std::uint32_t row, char* text) const {
    TProducedRow r;
    r.Row = row;
    r.Place = rows_.Layout.Place(row);
    r.Code = TRowCode(rows_.View + r.Place.FilePos, r.Place.Size);
    std::size_t size = 0;
    const disasm::TDecoded d = r.Place.Thumb && thumb_ ? thumb_->Decode(rows_.View + r.Place.FilePos, r.Place.Size,
                                                                        r.Place.Address, text, size)
                                                       : decoder_->Decode(r.Code.Word(), r.Place.Address, text);
    r.Text = {text, d.Length};
    r.HasTarget = d.HasTarget;
    r.Target = d.Target;
    return r;
  }

 private:
  TCodeRows rows_;
  const disasm::IWordDecoder* decoder_;
  const disasm::IThumbDecoder* thumb_;
};
