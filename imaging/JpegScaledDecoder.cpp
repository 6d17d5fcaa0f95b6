#include "imaging/JpegScaledDecoder.h"

#include "platform/ZeroedPages.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

// libjpeg's handle of a "virtual" coefficient array is an opaque pointer to
// this structure, which its memory manager defines for itself. Decodes here
// bring their own (see Session::requestBlockArray), so they define it too.
struct jvirt_barray_control
{
    JDIMENSION rows = 0;
    JDIMENSION blocksPerRow = 0;
    void *mapping = nullptr; // the whole array, rows one after another
    size_t mappedBytes = 0;
    std::vector<JBLOCKROW> rowPointers;
};

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kHugePage = size_t(2) * 1024 * 1024;

// The natural position (row * 8 + column) of each coefficient in the zigzag
// order that libjpeg's progression status (coef_bits) is kept in: the
// anti-diagonals of the 8 x 8 block, odd ones walked downwards, even ones
// upwards.
constexpr std::array<int, 64> zigzagToNatural()
{
    std::array<int, 64> order{};
    int i = 0;
    for (int sum = 0; sum <= 14; ++sum) {
        const int first = std::max(0, sum - 7);
        const int last = std::min(sum, 7);
        for (int step = 0; step <= last - first; ++step) {
            const int row = (sum % 2 == 1) ? first + step : last - step;
            order[size_t(i++)] = row * 8 + (sum - row);
        }
    }
    return order;
}
constexpr std::array<int, 64> kNaturalOf = zigzagToNatural();

// One decode's libjpeg state with its error manager and its file source.
// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the guarded() call that was running. No C++
// object with a destructor lives in the frames that jump skips (guarded()
// and the step it runs hold plain pointers only).
class Session
{
public:
    Session(const QString &path, qint64 limitBytes) : m_file(path), m_buffer(new JOCTET[kChunkBytes])
    {
        m_info.err = jpeg_std_error(&m_error);
        m_error.error_exit = &Session::errorExit;
        m_error.emit_message = &Session::emitMessage;
        m_error.output_message = &Session::outputMessage;
        m_source.init_source = &Session::initSource;
        m_source.fill_input_buffer = &Session::fillInputBuffer;
        m_source.skip_input_data = &Session::skipInputData;
        m_source.resync_to_restart = jpeg_resync_to_restart;
        m_source.term_source = &Session::termSource;
        m_source.next_input_byte = m_buffer.get();
        m_source.bytes_in_buffer = 0;
        m_limitBytes = limitBytes;
        m_progress.progress_monitor = &Session::progressMonitor;
    }
    ~Session()
    {
        if (m_created)
            jpeg_destroy_decompress(&m_info);
        for (const std::unique_ptr<jvirt_barray_control> &array : m_arrays)
            unmap(*array);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool open() { return m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    // Runs step, which calls libjpeg; false when libjpeg gave up on the file.
    template <typename Step>
    bool guarded(Step &&step)
    {
        if (setjmp(m_jump) != 0)
            return false;
        step();
        return true;
    }

    bool create()
    {
        // jpeg_create_decompress keeps err and client_data, and the error
        // handler needs both should creating fail.
        m_info.client_data = this;
        return guarded([this] {
            jpeg_create_decompress(&m_info);
            m_created = true;
            m_info.src = &m_source;
            // libjpeg calls the monitor before each piece of input it
            // takes in while it reads every scan of a file (the ordinary
            // mode of a progressive file): a scan too many ends the decode
            // there.
            m_info.progress = &m_progress;
            // Past this libjpeg asks for a backing store, which this build
            // has not, and gives up; the coefficient arrays below obey the
            // same limit.
            m_info.mem->max_memory_to_use = long(m_limitBytes);
            m_info.mem->request_virt_barray = &Session::requestBlockArray;
            m_libraryRealize = m_info.mem->realize_virt_arrays;
            m_info.mem->realize_virt_arrays = &Session::realizeArrays;
            m_info.mem->access_virt_barray = &Session::accessBlockArray;
        });
    }

    jpeg_decompress_struct &info() { return m_info; }
    int fatalCode() const { return m_fatalCode; }
    bool tooManyScans() const { return m_tooManyScans; }

    // Ends the decode (through error_exit) when the scans read so far
    // number more than the decoder takes.
    void checkScans(int scans)
    {
        if (scans > JpegScaledDecoder::kMostScans) {
            m_tooManyScans = true;
            ERREXIT(&m_info, JERR_NOT_COMPILED); // any code: tooManyScans() tells why
        }
    }

    // The file ended before libjpeg was done, or a scan's data stopped
    // before the scan was complete.
    bool cutShort() const { return m_hitEnd || m_sawPrematureEnd; }

    // After decoding stopped before the end of the file: walks the rest of
    // it, segment by segment and through entropy-coded data, to the
    // end-of-image marker, adding each scan it passes to *scans. False when
    // the file ends first or the scans number more than kMostScans (which
    // sets tooManyScans()).
    bool walkToEndOfImage(int *scans);

private:
    static Session *of(j_common_ptr cinfo) { return static_cast<Session *>(cinfo->client_data); }
    static Session *of(j_decompress_ptr cinfo) { return static_cast<Session *>(cinfo->client_data); }

    static void errorExit(j_common_ptr cinfo)
    {
        Session *self = of(cinfo);
        self->m_fatalCode = cinfo->err->msg_code;
        std::longjmp(self->m_jump, 1);
    }
    // Warnings are noted, never printed: the caller reports the outcome.
    // libjpeg fills a scan cut short with grey and goes on; those two
    // warnings are the sign of a file that ends too early.
    static void emitMessage(j_common_ptr cinfo, int level)
    {
        if (level >= 0)
            return; // trace messages
        ++cinfo->err->num_warnings;
        const int code = cinfo->err->msg_code;
        if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)
            of(cinfo)->m_sawPrematureEnd = true;
    }
    static void outputMessage(j_common_ptr) {}
    static void progressMonitor(j_common_ptr cinfo)
    {
        if (!cinfo->is_decompressor)
            return;
        of(cinfo)->checkScans(reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number);
    }

    // The coefficient arrays. A progressive picture (or any of several
    // scans) keeps every coefficient of the whole picture, 128 bytes per 8 x 8
    // block of each component: 100 MB for 16 megapixels at 4:4:4. libjpeg
    // takes that memory with malloc, which hands out fresh pages that fault
    // in one by one as the arrays are zeroed; on a virtual machine a fault
    // costs tens of microseconds, and the faults took longer than all the
    // decoding a thumbnail needs (0.8 s for 100 MB measured here). Mapped
    // here instead, in 2 MB pages where the system gives them (already zero,
    // 512 times fewer faults: 25 ms for the same 100 MB). The arrays live
    // until the decode ends.
    static jvirt_barray_ptr requestBlockArray(j_common_ptr cinfo, int pool, boolean, JDIMENSION blocksPerRow,
                                              JDIMENSION rows, JDIMENSION)
    {
        if (pool != JPOOL_IMAGE)
            ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool);
        Session *self = of(cinfo);
        jvirt_barray_control *array = nullptr;
        try {
            self->m_arrays.push_back(std::make_unique<jvirt_barray_control>());
            array = self->m_arrays.back().get();
        } catch (...) {
            array = nullptr; // no C++ exception may cross libjpeg
        }
        if (!array)
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
        array->rows = rows;
        array->blocksPerRow = blocksPerRow;
        return array;
    }
    static void realizeArrays(j_common_ptr cinfo)
    {
        Session *self = of(cinfo);
        qint64 total = 0;
        for (const std::unique_ptr<jvirt_barray_control> &array : self->m_arrays)
            total += qint64(array->rows) * array->blocksPerRow * qint64(sizeof(JBLOCK));
        if (total > self->m_limitBytes)
            ERREXIT(cinfo, JERR_NO_BACKING_STORE);
        for (const std::unique_ptr<jvirt_barray_control> &array : self->m_arrays) {
            if (!array->mapping && !self->map(*array))
                ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 11);
        }
        self->m_libraryRealize(cinfo);
    }
    static JBLOCKARRAY accessBlockArray(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION first,
                                        JDIMENSION count, boolean)
    {
        if (!array->mapping || first + count > array->rows || first + count < first)
            ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        return array->rowPointers.data() + first;
    }
    // Maps an array's memory (zero, as libjpeg wants it) and points its rows
    // into it; false when the memory is not there.
    bool map(jvirt_barray_control &array)
    {
        const size_t rowBytes = size_t(array.blocksPerRow) * sizeof(JBLOCK);
        const size_t bytes = rowBytes * array.rows;
        if (bytes == 0)
            return false;
        // One huge page more than needed, to start the array on a huge page.
        const size_t mapped = bytes + kHugePage;
        void *mapping = AllocateZeroedPages(mapped);
        if (!mapping)
            return false;
        array.mapping = mapping;
        array.mappedBytes = mapped;
        auto *start = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1));
        AdviseHugePages(start, bytes);
        try {
            array.rowPointers.resize(array.rows);
        } catch (...) {
            return false;
        }
        for (JDIMENSION r = 0; r < array.rows; ++r)
            array.rowPointers[r] = reinterpret_cast<JBLOCKROW>(start + rowBytes * r);
        return true;
    }

    static void unmap(jvirt_barray_control &array)
    {
        if (!array.mapping)
            return;
        FreeZeroedPages(array.mapping, array.mappedBytes);
        array.mapping = nullptr;
    }

    static void initSource(j_decompress_ptr) {}
    static boolean fillInputBuffer(j_decompress_ptr cinfo)
    {
        Session *self = of(cinfo);
        if (self->readChunk())
            return TRUE;
        // As libjpeg's own file source does: an end-of-image marker in place
        // of the missing bytes, and the warning that notes it.
        self->m_hitEnd = true;
        self->m_buffer[0] = JOCTET(0xFF);
        self->m_buffer[1] = JOCTET(JPEG_EOI);
        self->m_source.next_input_byte = self->m_buffer.get();
        self->m_source.bytes_in_buffer = 2;
        WARNMS(cinfo, JWRN_JPEG_EOF);
        return TRUE;
    }
    static void skipInputData(j_decompress_ptr cinfo, long count)
    {
        Session *self = of(cinfo);
        if (count <= 0)
            return;
        if (!self->skip(size_t(count))) {
            self->m_source.bytes_in_buffer = 0; // the next fill notes the end
        }
    }
    static void termSource(j_decompress_ptr) {}

    // Refills the buffer from the file; false at its end or on a read error.
    bool readChunk()
    {
        const qint64 got = m_file.read(reinterpret_cast<char *>(m_buffer.get()), qint64(kChunkBytes));
        if (got <= 0)
            return false;
        m_source.next_input_byte = m_buffer.get();
        m_source.bytes_in_buffer = size_t(got);
        return true;
    }
    // Passes count bytes; false when the file ends first.
    bool skip(size_t count)
    {
        if (count <= m_source.bytes_in_buffer) {
            m_source.next_input_byte += count;
            m_source.bytes_in_buffer -= count;
            return true;
        }
        count -= m_source.bytes_in_buffer;
        m_source.next_input_byte += m_source.bytes_in_buffer;
        m_source.bytes_in_buffer = 0;
        const qint64 target = m_file.pos() + qint64(count);
        return target <= m_file.size() && m_file.seek(target);
    }
    int nextByte()
    {
        if (m_source.bytes_in_buffer == 0 && !readChunk())
            return -1;
        --m_source.bytes_in_buffer;
        return *m_source.next_input_byte++;
    }
    // The code of the next marker (FF followed by neither a stuffed 00, nor
    // fill bytes, nor a restart marker); -1 at the end of the file.
    int nextMarker()
    {
        for (;;) {
            if (m_source.bytes_in_buffer == 0 && !readChunk())
                return -1;
            const auto *ff = static_cast<const JOCTET *>(
                std::memchr(m_source.next_input_byte, 0xFF, m_source.bytes_in_buffer));
            if (!ff) {
                m_source.next_input_byte += m_source.bytes_in_buffer;
                m_source.bytes_in_buffer = 0;
                continue;
            }
            const size_t passed = size_t(ff - m_source.next_input_byte) + 1;
            m_source.next_input_byte += passed;
            m_source.bytes_in_buffer -= passed;
            int code = nextByte();
            while (code == 0xFF)
                code = nextByte();
            if (code < 0)
                return -1;
            if (code == 0 || (code >= 0xD0 && code <= 0xD7))
                continue;
            return code;
        }
    }

    jpeg_decompress_struct m_info{};
    jpeg_error_mgr m_error{};
    jpeg_source_mgr m_source{};
    jpeg_progress_mgr m_progress{};
    std::jmp_buf m_jump{};
    QFile m_file;
    std::unique_ptr<JOCTET[]> m_buffer;
    std::vector<std::unique_ptr<jvirt_barray_control>> m_arrays;
    void (*m_libraryRealize)(j_common_ptr) = nullptr;
    qint64 m_limitBytes = 0;
    bool m_created = false;
    bool m_hitEnd = false;
    bool m_sawPrematureEnd = false;
    bool m_tooManyScans = false;
    int m_fatalCode = 0;
};

bool Session::walkToEndOfImage(int *scans)
{
    // The entropy decoder stops at the marker that ends a scan and keeps it
    // as unread_marker, its two bytes already taken from the source.
    int marker = m_info.unread_marker;
    m_info.unread_marker = 0;
    for (;;) {
        if (marker == 0)
            marker = nextMarker();
        if (marker < 0)
            return false;
        if (marker == JPEG_EOI)
            return true;
        if (marker == 0xDA && ++*scans > JpegScaledDecoder::kMostScans) {
            m_tooManyScans = true;
            return false;
        }
        if (marker != 0xD8 && marker != 0x01) { // SOI and TEM stand alone; every other marker has a length
            const int high = nextByte();
            const int low = nextByte();
            if (low < 0 || ((high << 8) | low) < 2 || !skip(size_t(((high << 8) | low) - 2)))
                return false;
        }
        marker = 0;
    }
}

// Whether the scans read so far give every coefficient that the chosen IDCT
// uses, for every component, closely enough.
//
// At a DCT scale of n/8 libjpeg computes each block's n x n output from the
// block's n x n lowest-frequency coefficients only; the others are never
// read. Each component has its own n: a chroma component that is subsampled
// in both directions (4:2:0) gets twice the luma's, its block covering twice
// the area (so at 1/8 scale luma needs its DC alone, and 4:2:0 chroma its DC
// and the three lowest AC coefficients). So the decode can stop once the
// scans that carry those coefficients are in: in the usual progression
// (DC of all components, then luma AC 1-5, chroma AC 1-63, luma AC 6-63,
// then the refinement scans) that is after the first scan for a 4:4:4 or
// 4:2:2 thumbnail at 1/8, and after the first chroma AC scans for 4:2:0;
// the large refinement scans at the end, most of the file, are never
// decoded.
//
// "Closely enough": a coefficient first arrives shifted right by its point
// transform Al (the first DC scan usually has Al = 1, AC scans 1 or 2) and
// later scans add the low bits. A DC off by one step of its quantiser moves
// the block's mean by Q/8, under one grey level at the quantisers photographs
// use (2 to 8), and a thumbnail averages many blocks: the first DC scan is
// good enough. AC coefficients shifted by Al = 2 lose up to three steps,
// enough to show as blotches when the block is drawn at 2 x 2 or more, so
// AC coefficients need Al of at most 1. Measured on the corpus photographs
// against the whole picture decoded and scaled smoothly: at 100 x 100 the
// lowest PSNR is 35.9 dB whether the decode stops here or reads every scan
// (what is lost there is lost to the scaled IDCT, at 2/8); at 640 x 480 the
// lowest is 41.5 dB, against 43.7 dB with every scan and 40.0 dB accepting
// AC at any precision.
constexpr int kDcMaxShift = 1;
constexpr int kAcMaxShift = 1;

bool scansSuffice(const jpeg_decompress_struct &info)
{
    if (!info.coef_bits)
        return false;
    for (int c = 0; c < info.num_components; ++c) {
        const int n = std::min(info.comp_info[c].DCT_scaled_size, DCTSIZE);
        const int *bits = info.coef_bits[c];
        for (int zigzag = 0; zigzag < DCTSIZE2; ++zigzag) {
            const int natural = kNaturalOf[size_t(zigzag)];
            if (natural / 8 >= n || natural % 8 >= n)
                continue;
            const int shift = bits[zigzag];
            if (shift < 0 || shift > (zigzag == 0 ? kDcMaxShift : kAcMaxShift))
                return false;
        }
    }
    return true;
}

// The smallest n in 1..8 for which the picture decoded at n/8 covers wanted;
// 8 (the whole picture) when wanted is empty or no smaller scale covers it.
int scaleFor(QSize natural, QSize wanted)
{
    if (wanted.isEmpty())
        return 8;
    for (int n = 1; n < 8; ++n) {
        // libjpeg's output size at n/8: the size times n/8, rounded up.
        const qint64 width = (qint64(natural.width()) * n + 7) / 8;
        const qint64 height = (qint64(natural.height()) * n + 7) / 8;
        if (width >= wanted.width() && height >= wanted.height())
            return n;
    }
    return 8;
}

// How the decoded samples become the picture's pixels.
enum class Layout {
    Direct,   // libjpeg writes the image's own rows (RGB32 as BGRX or XRGB, or grey)
    Cmyk,     // four samples a pixel, CMYK as Adobe stores it (inverted)
    Triplets, // three samples a pixel of an unknown colour space, taken as RGB
};

} // namespace

bool JpegScaledDecoder::looksLikeJpeg(const QByteArray &head)
{
    return head.size() >= 2 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8;
}

JpegScaledDecoder::Result JpegScaledDecoder::decode(const QString &path,
                                                    const std::function<QSize(QSize natural)> &atLeast,
                                                    qint64 limitBytes)
{
    Result result;
    Session session(path, limitBytes);
    jpeg_decompress_struct &info = session.info();
    auto refuse = [&](Failure failure) {
        result.failure = failure;
        result.image = QImage();
        return result;
    };
    auto failureFromLibrary = [&] {
        if (session.tooManyScans())
            return Failure::TooManyScans;
        const int code = session.fatalCode();
        if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)
            return Failure::TooLarge;
        return session.cutShort() ? Failure::Truncated : Failure::Unreadable;
    };
    if (!session.open() || !session.create())
        return refuse(Failure::Unreadable);
    if (!session.guarded([&info] { jpeg_read_header(&info, TRUE); }))
        return refuse(failureFromLibrary());
    result.natural = QSize(int(info.image_width), int(info.image_height));
    result.progressive = info.progressive_mode != 0;
    const QSize wanted = atLeast ? atLeast(result.natural) : QSize();

    // The colour spaces the image readers give: grey, RGB, and CMYK (YCCK
    // is turned into CMYK by libjpeg) converted to RGB as Adobe stores it.
    Layout layout = Layout::Direct;
    QImage::Format format = QImage::Format_RGB32;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        info.out_color_space = (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        layout = Layout::Cmyk;
        break;
    default:
        if (info.num_components == 1) {
            info.out_color_space = JCS_GRAYSCALE;
            format = QImage::Format_Grayscale8;
        } else if (info.num_components == 3) {
            info.out_color_space = JCS_UNKNOWN;
            layout = Layout::Triplets;
        } else {
            return refuse(Failure::Unreadable);
        }
    }
    result.scaleEighths = scaleFor(result.natural, wanted);
    info.scale_num = unsigned(result.scaleEighths);
    info.scale_denom = 8;
    // A progressive picture drawn smaller than it is needs only some of its
    // scans: buffered-image mode lets the decode stop between scans. At its
    // full size every coefficient counts, and the ordinary mode is cheaper.
    const bool buffered = result.progressive && result.scaleEighths < 8;
    info.buffered_image = buffered ? TRUE : FALSE;
    // Block smoothing guesses coefficients not yet received from the
    // neighbouring blocks. The scans read give every coefficient drawn (see
    // scansSuffice), so it would only blur; it also doubled the time of a
    // thumbnail decode measured here.
    info.do_block_smoothing = FALSE;
    if (!session.guarded([&info] { jpeg_calc_output_dimensions(&info); }))
        return refuse(failureFromLibrary());
    result.decoded = QSize(int(info.output_width), int(info.output_height));
    const qint64 bytesPerPixel = format == QImage::Format_Grayscale8 ? 1 : 4;
    if (qint64(info.output_width) * info.output_height * bytesPerPixel > limitBytes)
        return refuse(Failure::TooLarge);
    QImage image(result.decoded, format);
    if (image.isNull())
        return refuse(Failure::TooLarge);
    std::vector<JSAMPLE> rowBuffer(layout == Layout::Direct ? 0 : size_t(info.output_width) * 4);

    // Everything from here to the last row runs under the error guard and
    // holds no object with a destructor: only the pointers taken here.
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    JSAMPLE *const row = rowBuffer.data();
    bool stoppedEarly = false;
    int scansDecoded = 0;
    const bool decoded = session.guarded([&] {
        jpeg_start_decompress(&info);
        if (buffered) {
            for (;;) {
                const int status = jpeg_consume_input(&info);
                if (status == JPEG_REACHED_EOI || status == JPEG_SUSPENDED)
                    break;
                session.checkScans(info.input_scan_number);
                if (status == JPEG_SCAN_COMPLETED) {
                    if (scansSuffice(info))
                        break;
                }
            }
            scansDecoded = info.input_scan_number;
            jpeg_start_output(&info, info.input_scan_number);
        }
        while (info.output_scanline < info.output_height) {
            const JDIMENSION y = info.output_scanline;
            if (layout == Layout::Direct) {
                JSAMPROW rows[16];
                const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - y);
                for (JDIMENSION i = 0; i < count; ++i)
                    rows[i] = bits + qsizetype(y + i) * stride;
                jpeg_read_scanlines(&info, rows, count);
                continue;
            }
            JSAMPROW rows[1] = {row};
            if (jpeg_read_scanlines(&info, rows, 1) != 1)
                continue;
            auto *out = reinterpret_cast<QRgb *>(bits + qsizetype(y) * stride);
            const JSAMPLE *in = row;
            if (layout == Layout::Cmyk) {
                // As the image readers do: Adobe writes CMYK inverted, so
                // each of C, M, Y scaled by K is the RGB value.
                for (JDIMENSION x = 0; x < info.output_width; ++x, in += 4) {
                    const int k = in[3];
                    out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
                }
            } else {
                for (JDIMENSION x = 0; x < info.output_width; ++x, in += 3)
                    out[x] = qRgb(in[0], in[1], in[2]);
            }
        }
        if (buffered) {
            // Drawing may have read on to the end of the file (block
            // smoothing looks a row ahead). If not, the rest is left to the
            // walk below: finishing the output would read on to the next
            // scan's header, finishing the decompression to the end.
            stoppedEarly = !jpeg_input_complete(&info);
            if (!stoppedEarly) {
                jpeg_finish_output(&info);
                jpeg_finish_decompress(&info);
            }
        } else {
            jpeg_finish_decompress(&info);
            scansDecoded = info.input_scan_number;
        }
    });
    result.scansDecoded = scansDecoded;
    result.scans = stoppedEarly ? scansDecoded : info.input_scan_number;
    result.stoppedEarly = stoppedEarly;
    if (!decoded)
        return refuse(failureFromLibrary());
    if (session.cutShort())
        return refuse(Failure::Truncated);
    // The scans read after the last row (to the end of the file) were not
    // watched by the monitor.
    if (result.scans > kMostScans)
        return refuse(Failure::TooManyScans);
    if (stoppedEarly && !session.walkToEndOfImage(&result.scans))
        return refuse(session.tooManyScans() ? Failure::TooManyScans : Failure::Truncated);
    result.image = image;
    return result;
}
