#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Decodes a JPEG file with libjpeg-turbo at the smallest DCT scale (1/8,
// 2/8 ... 8/8 of its size) that still covers the size asked for, and, for a
// progressive file, stops reading scans as soon as those that picture needs
// are in. Pixels come out as the image readers give them: RGB32 for colour,
// Grayscale8 for grey, CMYK and YCCK turned into RGB as Adobe writes them
// (inverted), EXIF orientation not applied.
//
// Thread safety: every decode owns its library state, its error handling
// and its file; nothing is shared, so any number may run at once.
class JpegScaledDecoder
{
public:
    // Why a decode was refused.
    enum class Failure {
        None,
        Unreadable, // the file does not open or is not a picture libjpeg can decode
        Truncated,  // the file ends before the picture does, or a scan ends early
        TooLarge,   // the picture, or the decoder's working memory, would pass the limit
        TooManyScans, // more than kMostScans scans: no encoder writes that many
    };

    // The most scans a file may have. Each scan of a progressive file costs
    // a pass over the coefficients of the whole picture (the decode stopped
    // early for a thumbnail still walks the rest), so a crafted file that
    // repeats a scan makes a small file cost minutes: 20,000 scans in
    // 773 KB took 46 s at full size. Real encoders write few: libjpeg's
    // simple progression 10 for colour and 6 for grey, the scan scripts of
    // the optimising encoders a few dozen; libjpeg-turbo's own tools offer a
    // -maxscans limit against such files. 500 is far above any of those and
    // holds a decode to about a second on a large photograph.
    static constexpr int kMostScans = 500;

    struct [[nodiscard]] Result
    {
        QImage image;        // null when refused
        Failure failure = Failure::None;
        QSize natural;       // the frame header's size; invalid when the header did not read
        QSize decoded;       // the size decoded at (image.size() when decoded)
        int scaleEighths = 8; // the DCT scale: decoded at scaleEighths / 8 of the natural size
        bool progressive = false;
        int scansDecoded = 0; // scans the entropy decoder went through
        int scans = 0;        // scans in the file, as far as it was read (all of them when decoded)
        bool stoppedEarly = false; // scans after those were checked for their end only, not decoded
    };

    // True when the first bytes of a file are a JPEG start-of-image marker
    // (FF D8), which is how the image readers recognise one.
    static bool looksLikeJpeg(const QByteArray &head);

    // Decodes the file at path. atLeast receives the natural size and answers
    // the smallest size wanted (empty or unset: the whole picture); it runs
    // before anything is decoded and may throw, which passes to the caller.
    // limitBytes bounds the decoded picture and the decoder's own working
    // memory (a progressive file keeps every coefficient of the picture,
    // about 3 bytes a pixel for 4:2:0). Never throws otherwise: a refusal is
    // a null image and its failure. A file cut short is refused, including
    // one whose missing part lies in scans that were not needed: those are
    // still walked, marker by marker, to the end-of-image marker (reading
    // the bytes costs far less than decoding them). A file of more than
    // kMostScans scans is refused as soon as the scan after them begins,
    // whether it is decoded or walked.
    static Result decode(const QString &path, const std::function<QSize(QSize natural)> &atLeast, qint64 limitBytes);
};
