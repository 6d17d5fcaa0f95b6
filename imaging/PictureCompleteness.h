#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

// Whether a GIF, BMP, icon or WMF file holds all the picture data its own
// structure says it has: a file cut short (a download not yet finished, a
// copy broken off) is told from a whole one without decoding it. Decoders of
// these formats draw what is there and fill the rest, so a decode alone does
// not see the cut.
//
// What counts as cut, per format:
// - GIF: a block (an image's data or an extension) that ends without its
//   terminator, or no image at all. A file that lacks only its final trailer
//   byte is whole: browsers show it, and many writers leave it out.
// - BMP: fewer bytes than its pixel offset plus the pixel array that its
//   header's width, height and bits per pixel need (the total size in the
//   file header is wrong in many real files and is not used); an RLE stream
//   without its end-of-bitmap code.
// - Icon (and cursor): a directory entry whose data lies beyond the end.
// - WMF: fewer bytes than its header's size (in 16-bit words, counted after
//   the placeable header; a file that counts the placeable header in and ends
//   with the end record is whole).
// Other kinds of file (JPEG, PNG, EMF, anything unknown) are not judged here
// and always pass: their own readers refuse them when cut.
//
// Pure over bytes: it is fed the file's bytes in order, in pieces of any
// length, holds only a few header bytes and counters (never the picture), and
// reads nothing itself. Not shared between threads.
class PictureCompleteness
{
public:
    PictureCompleteness();

    // The file's next bytes.
    void add(QByteArrayView bytes);
    // The bytes given so far, as a whole file: empty when the picture's data
    // is all there (or the file is of a kind not judged here), otherwise why
    // not, in words a user can read ("image 1 of the GIF ends without ...").
    [[nodiscard]] QString problem() const;

    // problem() of a whole file held in memory.
    [[nodiscard]] static QString check(QByteArrayView file);

private:
    enum class Stage {
        Detect,           // the first bytes, to tell the format
        Unjudged,         // not a format judged here, or past where a verdict needs more
        Whole,            // seen to end properly (a GIF's trailer, a BMP's end-of-bitmap)
        LengthOnly,       // the verdict rests on the length alone (m_required)
        GifScreen,        // logical screen descriptor
        GifBlock,         // the introducer of the next block
        GifExtensionLabel,
        GifImageDescriptor,
        GifCodeSize,      // the LZW minimum code size before an image's data
        GifSubBlockSize,  // the length byte of the next sub-block (0 ends the block)
        BmpFileHeader,    // the rest of the 14-byte file header
        BmpInfoSize,      // the length of the information header
        BmpInfo,          // the information header
        BmpRle,           // a pair of the RLE stream
        BmpRleDelta,      // the two offsets after a delta code
        IcoDirectory,
        WmfHeader,        // the metafile header after a placeable header
        WmfSize,          // the size field of a metafile header at the file's start
    };
    enum class Format { Unknown, Gif, Bmp, Ico, Wmf };

    // Handles the m_need bytes at data for the current stage and sets what
    // comes next (m_need, m_skip, m_stage).
    void step(const unsigned char *data);
    void needBytes(Stage stage, int count);
    bool parsing() const;

    Stage m_stage = Stage::Detect;
    Format m_format = Format::Unknown;
    int m_need = 6;        // bytes the stage needs before step
    qint64 m_skip = 0;     // bytes to pass over before them
    QByteArray m_partial;  // the stage's bytes gathered so far, when they came in pieces
    qint64 m_length = 0;   // bytes given so far
    qint64 m_consumed = 0; // bytes the stages have passed over or handled

    // GIF
    int m_images = 0;        // image descriptors seen
    bool m_inImage = false;  // the sub-blocks read are an image's data
    // BMP
    qint64 m_pixelOffset = 0;
    int m_infoSize = 0;
    bool m_rle4 = false;
    qint64 m_required = 0;   // the bytes the file must have
    qint64 m_bmpWidth = 0;
    qint64 m_bmpRows = 0;
    int m_bmpBits = 0;
    // Icon
    std::vector<qint64> m_entryEnds; // where each directory entry's data ends
    // WMF
    qint64 m_wmfBase = 0;     // the placeable header's length, or 0
    qint64 m_wmfWords = 0;    // the header's size in words
    unsigned char m_tail[6] = {}; // the last six bytes given (a WMF's end record)
};
