/*
 * Builds a Jet database in memory as a list of equal pages and writes it to disk in one go.
 * write() first reserves the pages whose numbers others refer to, then places rows and long
 * values, and last fills in the usage maps and table definitions, which need the final page lists
 * and counts. The row, page and table helpers take their sizes and text encoding from the thread's
 * fmt, so it must be set before they run. writeChecked() adds a reading of the finished file by
 * mdb-export. The OLE object builders and pattern() do not use fmt and can be called at any time.
 */
#include "JetFileWriter.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <iconv.h>

#include <algorithm>
#include <cstring>

// The layout follows the format notes of mdbtools (HACKING): page 0 the
// database definition (its header RC4-masked with the format's fixed key),
// page 1 a data page holding the tables' page usage maps, page 2 the table
// definition of MSysObjects, page 3 its rows, page 4 the user table's
// definition, then the user table's data pages and long-value pages in the
// order they are filled.

namespace {

// What differs between the two versions written; set by write() for the
// file being written.
struct Format
{
    // The defaults are those of Jet 4; write() replaces them for Jet 3.
    bool jet3 = false;
    int pageSize = 4096;
    // 1 + 1 + 2 + 4 + 4 + 2 = 14 bytes; without the four unknown ones it is Jet 3's 10. The row
    // offsets begin right behind.
    int dataHeader = 14;     // data page: type, 1, free space, tdef, (Jet 4: 4 unknown), row count
    QByteArray codePage;     // Jet 3 text
};
// One per thread, so files of different versions can be written on two threads at once.
thread_local Format fmt;
// The flags share the 16-bit row offset with the position itself, which needs only the low 13 bits
// (0x1fff) on pages of at most 4096 bytes.
constexpr quint32 DeletedFlag = 0x8000;
constexpr quint32 OverflowFlag = 0x4000;

enum ColType : quint8 { Int16 = 0x03, Long = 0x04, Single = 0x06, Text = 0x0a, Ole = 0x0b };

// Low byte first, written over bytes that must already exist: the array has to reach at + 1. Bits
// above the 16th are dropped.
void put16(QByteArray &b, int at, quint32 v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
}
void put32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}
QByteArray le16(quint32 v)
{
    QByteArray b(2, 0);
    put16(b, 0, v);
    return b;
}
QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    put32(b, 0, v);
    return b;
}
// Converts by way of UTF-8, since iconv works on bytes. A code page name iconv does not know falls
// back to Latin-1. The text should hold only characters the code page has.
QByteArray codePageText(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    iconv_t cd = iconv_open(fmt.codePage.constData(), "UTF-8");
    if (cd == iconv_t(-1))
        return s.toLatin1();
    // Four bytes of room for each UTF-8 byte, plus a few for an empty text; what iconv leaves
    // unused is cut off below.
    QByteArray out(utf8.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char *to = out.data();
    size_t outLeft = size_t(out.size());
    iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

// A text as the version stores it: UCS-2 (Jet 4) or the code page (Jet 3).
QByteArray ucs2(const QString &s)
{
    if (fmt.jet3)
        return codePageText(s);
    QByteArray b;
    // Low byte first. A character beyond 16 bits goes in as its two surrogates, four bytes in all.
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xff));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// RC4 XORs the bytes with a key stream, so the same call masks and unmasks. The key must not be
// empty, as its size is a divisor.
void rc4(QByteArray &data, int from, int length, const QByteArray &key)
{
    quint8 s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = quint8(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + quint8(key[i % key.size()])) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[from + n] = char(quint8(data[from + n]) ^ s[(s[i] + s[j]) & 0xff]);
    }
}

struct Column
{
    QString name;
    ColType type;
    // For a text this counts UCS-2 bytes, so 510 stands for 255 characters; the Jet 3 definition
    // halves it.
    int length;      // bytes; 0 for a long value
    quint8 flags;    // 0x01 fixed, 0x02 nullable, 0x04 AutoNumber
    // layOut() sets this for a fixed column and varIndex for a variable one; the other stays 0.
    int fixedOffset = 0;
    int varIndex = 0;
    bool fixed() const { return flags & 0x01; }
};

// The pages of the file being written.
class Pages
{
public:
    // Pads the page with zeros to the page size, so an empty array reserves a page to be filled
    // later. The index returned is the page's number in the file, because all() joins the pages in
    // this order. Adding may move the list's storage: a reference from at() must not be kept
    // across a call.
    int add(QByteArray page)
    {
        page.resize(fmt.pageSize, '\0');
        m_pages.push_back(page);
        return int(m_pages.size()) - 1;
    }
    QByteArray &at(int n) { return m_pages[size_t(n)]; }
    int count() const { return int(m_pages.size()); }
    QByteArray all() const
    {
        QByteArray out;
        for (const QByteArray &p : m_pages)
            out += p;
        return out;
    }

    // An empty data page. owner is the number of the table definition page its rows belong to, or
    // 0 for none. The free space starts as the page without its header, 4096 - 14 = 4082 bytes in
    // Jet 4.
    static QByteArray dataPage(quint32 owner)
    {
        QByteArray p(fmt.pageSize, '\0');
        p[0] = 0x01;
        p[1] = 0x01;
        put32(p, 4, owner);
        put16(p, 2, fmt.pageSize - fmt.dataHeader);
        return p;
    }
    // Adds a row to data page n; -1 when it does not fit.
    int addRow(int n, const QByteArray &row, quint32 flags = 0)
    {
        // Rows fill the page from its end downwards while their two-byte offsets grow upwards
        // behind the header; the page is full when the two would meet.
        QByteArray &p = at(n);
        const int countAt = fmt.dataHeader - 2;
        const int rows = quint8(p[countAt]) | (quint8(p[countAt + 1]) << 8);
        // The newest row lies lowest, so its offset is where the free room ends. The mask 0x1f
        // takes the flags off the high byte.
        const int lowest = rows == 0 ? fmt.pageSize : (quint8(p[fmt.dataHeader + 2 * (rows - 1)])
                                                   | ((quint8(p[fmt.dataHeader + 2 * (rows - 1) + 1]) & 0x1f) << 8));
        const int start = lowest - int(row.size());
        // rows + 1 leaves room for the new row's own offset. A first row of 100 bytes in Jet 4
        // starts at 3996, needs 14 + 2 = 16 bytes below it and leaves 3980 free.
        if (start < fmt.dataHeader + 2 * (rows + 1))
            return -1;
        std::memcpy(p.data() + start, row.constData(), size_t(row.size()));
        put16(p, fmt.dataHeader + 2 * rows, quint32(start) | flags);
        put16(p, countAt, quint32(rows + 1));
        put16(p, 2, quint32(start - fmt.dataHeader - 2 * (rows + 1)));
        return rows;
    }

private:
    std::vector<QByteArray> m_pages;
};

// A value of one field as the row stores it; nullopt: NULL.
using Field = std::optional<QByteArray>;

// Lays a row out as column count, fixed fields, variable fields, offsets of the variable fields
// and null mask. values runs parallel to cols, and a fixed value must have at least its column's
// length in bytes. layOut() must have run on cols.
QByteArray makeRow(const std::vector<Column> &cols, const std::vector<Field> &values)
{
    int fixedSize = 0;
    int varCount = 0;
    for (const Column &c : cols) {
        if (c.fixed())
            fixedSize = std::max(fixedSize, c.fixedOffset + c.length);
        else
            ++varCount;
    }
    const auto small = [](quint32 v) {
        return fmt.jet3 ? QByteArray(1, char(v & 0xff)) : le16(v);
    };
    QByteArray row = small(quint32(cols.size()));
    row += QByteArray(fixedSize, '\0');
    // One start for each variable column and one more for the end of the data. With the default
    // columns in Jet 4 the first starts at 2 + 16 = 18; a title of two characters then puts crc at
    // 22.
    std::vector<int> varStart(size_t(varCount + 1), 0);
    // One bit for each column, rounded up to whole bytes: nine columns take two.
    QByteArray nullMask((int(cols.size()) + 7) / 8, '\0');
    const int fixedAt = fmt.jet3 ? 1 : 2;
    for (size_t i = 0; i < cols.size(); ++i) {
        // A set bit means that there is a value. A fixed column that is NULL keeps its zero bytes
        // in the row, so the bit alone tells it from 0.
        if (values[i])
            nullMask[int(i / 8)] = char(quint8(nullMask[int(i / 8)]) | (1u << (i % 8)));
        if (cols[i].fixed() && values[i])
            std::memcpy(row.data() + fixedAt + cols[i].fixedOffset, values[i]->constData(), size_t(cols[i].length));
    }
    // A NULL adds no bytes and so starts where the next column does, just like an empty value;
    // again only the mask tells them apart.
    for (int v = 0; v < varCount; ++v) {
        varStart[size_t(v)] = int(row.size());
        for (size_t i = 0; i < cols.size(); ++i)
            if (!cols[i].fixed() && cols[i].varIndex == v && values[i])
                row += *values[i];
    }
    varStart[size_t(varCount)] = int(row.size());
    if (varCount > 0) {
        // eod, then the offsets from the last variable column down to the first, then their count.
        // (Jet 3: one byte each, so a row stays under 256 bytes: no jump table.)
        for (int v = varCount; v >= 0; --v)
            row += small(quint32(varStart[size_t(v)]));
        row += small(quint32(varCount));
    }
    row += nullMask;
    // Jet 3 offsets are single bytes and would wrap in a longer row.
    Q_ASSERT(!fmt.jet3 || row.size() < 256);
    return row;
}

// Fills the page tableDefinition() has begun. The fields are those of Jet 4 at other places, with
// 18 bytes for a column instead of 25 and names in Latin-1 behind a one-byte length.
QByteArray jet3TableDefinition(QByteArray p, const std::vector<Column> &cols, int varCount, quint32 rowCount,
                               quint32 nextAuto, bool system, quint32 usedMap, quint32 freeMap)
{
    p[2] = 'V';
    p[3] = 'C';
    put32(p, 12, rowCount);
    put32(p, 16, nextAuto);
    p[20] = char(system ? 0x53 : 0x4e);
    put16(p, 21, quint32(cols.size()));
    put16(p, 23, quint32(varCount));
    put16(p, 25, quint32(cols.size()));
    put32(p, 27, 0);
    put32(p, 31, 0);
    put32(p, 35, usedMap);
    put32(p, 39, freeMap);
    int at = 43;
    for (size_t i = 0; i < cols.size(); ++i) {
        const Column &c = cols[i];
        p[at] = char(c.type);
        // The column's place in the table, which is also its bit in the null mask makeRow()
        // writes.
        put16(p, at + 1, quint32(i));
        put16(p, at + 3, quint32(c.fixed() ? 0 : c.varIndex));
        put16(p, at + 5, quint32(i));
        if (c.type == Text) {
            put16(p, at + 7, 0x409);
            put16(p, at + 9, 0x4e4);
        }
        p[at + 13] = char(c.flags);
        // Counted from the start of the fixed fields, so the row's leading column count is not
        // included.
        put16(p, at + 14, quint32(c.fixed() ? c.fixedOffset : 0));
        // The code page lengths are half the UCS-2 ones: 510 becomes 255.
        put16(p, at + 16, quint32(c.type == Text ? c.length / 2 : c.length));
        at += 18;
    }
    // The names follow the column entries in the same order; with nine columns they start at 43 +
    // 9 * 18 = 205.
    for (const Column &c : cols) {
        const QByteArray name = c.name.toLatin1();
        p[at] = char(name.size());
        std::memcpy(p.data() + at + 1, name.constData(), size_t(name.size()));
        at += 1 + int(name.size());
    }
    put16(p, at, 0xffff);
    at += 2;
    // The length of the definition is known only now that the names are in. The definition must
    // fit on one page, as none is continued on another.
    put32(p, 8, quint32(at));
    return p;
}

// Builds the whole page, to be put in the place reserved for it. usedMap and freeMap are pointers
// to rows of the map page: page number times 256 plus row number.
QByteArray tableDefinition(const std::vector<Column> &cols, quint32 rowCount, quint32 nextAuto,
                           bool system, quint32 usedMap, quint32 freeMap)
{
    QByteArray p(fmt.pageSize, '\0');
    p[0] = 0x02;
    p[1] = 0x01;
    int varCount = 0;
    for (const Column &c : cols)
        varCount += c.fixed() ? 0 : 1;
    // Only the first two bytes are common to both versions; the offsets differ from here on.
    if (fmt.jet3)
        return jet3TableDefinition(p, cols, varCount, rowCount, nextAuto, system, usedMap, freeMap);
    put32(p, 16, rowCount);
    put32(p, 20, nextAuto);
    p[24] = 0x01;
    p[40] = char(system ? 0x53 : 0x4e);
    put16(p, 41, quint32(cols.size()));
    put16(p, 43, quint32(varCount));
    put16(p, 45, quint32(cols.size()));
    put32(p, 47, 0);
    put32(p, 51, 0);
    put32(p, 55, usedMap);
    put32(p, 59, freeMap);
    int at = 63;
    for (size_t i = 0; i < cols.size(); ++i) {
        const Column &c = cols[i];
        p[at] = char(c.type);
        put16(p, at + 5, quint32(i));
        put16(p, at + 7, quint32(c.fixed() ? 0 : c.varIndex));
        put16(p, at + 9, quint32(i));
        if (c.type == Text)
            put16(p, at + 11, 0x409);
        p[at + 15] = char(c.flags);
        put16(p, at + 21, quint32(c.fixed() ? c.fixedOffset : 0));
        put16(p, at + 23, quint32(c.length));
        at += 25;
    }
    for (const Column &c : cols) {
        const QByteArray name = ucs2(c.name);
        // The length counts bytes, not characters: "crc" is stored as 6.
        put16(p, at, quint32(name.size()));
        std::memcpy(p.data() + at + 2, name.constData(), size_t(name.size()));
        at += 2 + int(name.size());
    }
    put16(p, at, 0xffff);
    at += 2;
    put32(p, 8, quint32(at));
    // The room left on the page, less 8 bytes.
    put16(p, 2, quint32(fmt.pageSize - at - 8));
    return p;
}

// Packs the fixed columns one behind the other and numbers the variable ones, both in table order.
// In the default order ID, size, width and height get the offsets 0, 4, 8 and 12, and title to
// BinData the numbers 0 to 4. It must run after the order is settled and before makeRow() or
// tableDefinition(), which have to agree on these places.
void layOut(std::vector<Column> &cols)
{
    int fixedAt = 0;
    int var = 0;
    for (Column &c : cols) {
        if (c.fixed()) {
            c.fixedOffset = fixedAt;
            fixedAt += c.length;
        } else {
            c.varIndex = var++;
        }
    }
}

// An inline usage map (type 0, from page 0): a bit for each page up to the
// last one it names, so that the maps of a large file still fit on their page.
QByteArray usageMap(const std::vector<int> &pages)
{
    // With no pages, last is -1 and the map is its five-byte head alone. Page 7 still needs one
    // bitmap byte, page 8 a second.
    const int last = pages.empty() ? -1 : *std::max_element(pages.begin(), pages.end());
    QByteArray map(5 + (last + 8) / 8, '\0');
    for (int n : pages)
        map[5 + n / 8] = char(quint8(map[5 + n / 8]) | (1u << (n % 8)));
    return map;
}

// A reference usage map (type 1), for a table whose pages spread over more
// of the file than an inline map can tell on one page (a file of more than
// about 120 MB): the numbers of bitmap pages, each telling (page size - 4) * 8
// pages, which are added to the file here.
QByteArray referenceMap(const std::vector<int> &named, Pages &pages)
{
    // 32,736 pages for each bitmap in Jet 4, 16,352 in Jet 3. Page 40,000 of a Jet 4 file falls to
    // the second bitmap, bit 7,264, which is byte 4 + 908. named must not be empty.
    const int perPage = (fmt.pageSize - 4) * 8;
    const int last = *std::max_element(named.begin(), named.end());
    // -1 marks a stretch of the file without a page of the table; it gets no bitmap page and is
    // written as 0.
    std::vector<int> bitmaps(size_t(last / perPage + 1), -1);
    for (int n : named) {
        int &bitmap = bitmaps[size_t(n / perPage)];
        if (bitmap < 0) {
            QByteArray p(fmt.pageSize, '\0');
            p[0] = 0x05;
            p[1] = 0x01;
            bitmap = pages.add(p);
        }
        const int bit = n % perPage;
        // Taken after the add() above, which may have moved the pages.
        QByteArray &p = pages.at(bitmap);
        p[4 + bit / 8] = char(quint8(p[4 + bit / 8]) | (1u << (bit % 8)));
    }
    QByteArray map(1, char(0x01));
    for (int bitmap : bitmaps)
        map += le32(bitmap < 0 ? 0 : quint32(bitmap));
    return map;
}

// The length counts the closing zero: "PBrush" is stored with 7.
QByteArray lenString(const QByteArray &s)
{
    return le32(quint32(s.size() + 1)) + s + '\0';
}

// Puts the field header Access writes in front of an OLE 1 stream with the embedded data. The
// header carries both names with their lengths and offsets, the stream the class name again.
QByteArray oleObject(const QByteArray &className, const QByteArray &prettyName, const QByteArray &data)
{
    // The bytes in front of the names, 2 + 2 + 4 + 4 * 2 + 4 = 20. For "Bitmap Image" and "PBrush"
    // the whole header is 20 + 13 + 7 = 40 bytes, with the names at 20 and 33.
    const int fixed = 20;
    QByteArray header = le16(0x1c15);
    header += le16(quint32(fixed + prettyName.size() + 1 + className.size() + 1));
    header += le32(2);
    header += le16(quint32(prettyName.size() + 1));
    header += le16(quint32(className.size() + 1));
    header += le16(quint32(fixed));
    header += le16(quint32(fixed + prettyName.size() + 1));
    header += le32(0xffffffff);
    header += prettyName + '\0' + className + '\0';
    QByteArray stream = le32(0x0501) + le32(2) + lenString(className) + lenString(QByteArray())
                        + lenString(QByteArray()) + le32(quint32(data.size())) + data;
    // The presentation that follows the object in files Access writes.
    stream += le32(0x0501) + le32(0);
    return header + stream;
}

} // namespace

QByteArray JetFileWriter::paintObject(const QByteArray &bmp)
{
    return oleObject("PBrush", "Bitmap Image", bmp);
}

QByteArray JetFileWriter::packageObject(const QString &fileName, const QByteArray &contents)
{
    // The name is stored in Latin-1, on its own and at the end of a made-up path. The path's
    // length counts its closing zero; the size of the contents is the plain number of bytes.
    const QByteArray name = fileName.toLatin1();
    const QByteArray path = "C:\\Pictures\\" + name;
    QByteArray package = le16(2) + name + '\0' + path + '\0' + le16(0) + le16(3);
    package += le32(quint32(path.size() + 1)) + path + '\0';
    package += le32(quint32(contents.size())) + contents;
    return oleObject("Package", "Package", package);
}

QByteArray JetFileWriter::otherObject(const QByteArray &data)
{
    return oleObject("Excel.Sheet.8", "Microsoft Excel Worksheet", data);
}

bool JetFileWriter::write(const QString &path, const std::vector<Record> &records, const Options &options,
                          QString *error)
{
    Pages pages;
    // Page 0: the database definition.
    fmt = Format();
    // fmt was just reset to Jet 4, so a Jet 3 file written earlier on this thread leaves nothing
    // behind. The sizes must be settled before the first page is made.
    if (options.version == Version::Jet3) {
        fmt.jet3 = true;
        fmt.pageSize = 2048;
        fmt.dataHeader = 10;
        fmt.codePage = options.codePage;
    }
    QByteArray header(fmt.pageSize, '\0');
    header[1] = 0x01;
    // 16 takes in the text's closing zero.
    std::memcpy(header.data() + 4, "Standard Jet DB", 16);
    header[0x14] = fmt.jet3 ? 0x00 : 0x01;
    put16(header, 0x3c, 0x04e4);
    put32(header, 0x6e, 0x0409);
    // The key (0x3e) is zero unless asked: not encrypted. The format masks 128 bytes from 0x18.
    put32(header, 0x3e, options.databaseKey);
    // Must follow the writes at 0x3c, 0x3e and 0x6e, which lie in the masked stretch. The version
    // byte at 0x14 lies before it and stays plain.
    rc4(header, 0x18, fmt.jet3 ? 126 : 128, QByteArray("\xc7\xda\x39\x6b", 4));
    // The order of these calls gives the pages their numbers 0 to 4. The two definitions are
    // reserved empty, because the rows need their numbers long before their contents are known.
    pages.add(header);
    const int mapPage = pages.add(Pages::dataPage(0));
    const int sysDef = pages.add(QByteArray());
    const int sysData = pages.add(Pages::dataPage(quint32(sysDef)));
    const int userDef = pages.add(QByteArray());

    std::vector<Column> sysCols = {
        {"Id", Long, 4, 0x03}, {"ParentId", Long, 4, 0x03}, {"Name", Text, 510, 0x02},
        {"Type", Int16, 2, 0x03}, {"Flags", Long, 4, 0x03}, {"LvProp", Ole, 0, 0x02}};
    layOut(sysCols);
    // The values follow the order of sysCols. The Id of a table is the number of its definition
    // page: 2 for MSysObjects, 4 for the user table.
    auto sysRow = [&](quint32 id, const QString &name, quint32 flags) {
        return makeRow(sysCols, {le32(id), le32(0x0f000001), ucs2(name), le16(1), le32(flags), std::nullopt});
    };
    if ((options.listSystemTable && pages.addRow(sysData, sysRow(quint32(sysDef), "MSysObjects", 0x80000002)) < 0)
        || pages.addRow(sysData, sysRow(quint32(userDef), options.tableName, 0)) < 0) {
        *error = QStringLiteral("system rows do not fit");
        return false;
    }

    // The lengths go into the table definition only; a longer text in a record is not cut to them.
    const std::vector<Column> all = {
        {"ID", Long, 4, 0x07}, {"title", Text, 510, 0x02}, {"crc", Text, 16, 0x02},
        {"size", Long, 4, 0x03}, {"width", Single, 4, 0x03}, {"height", Single, 4, 0x03},
        {"type", Text, 8, 0x02}, {"category", Text, 510, 0x02}, {"BinData", Ole, 0, 0x02}};
    QStringList order = options.columnOrder;
    if (order.isEmpty())
        for (const Column &c : all)
            order << c.name;
    std::vector<Column> cols;
    for (const QString &name : order) {
        // withIdColumn wins over the order: ID is left out even when columnOrder names it.
        if (name == QLatin1String("ID") && !options.withIdColumn)
            continue;
        // A name that matches no column adds none.
        for (const Column &c : all)
            if (c.name == name)
                cols.push_back(c);
    }
    layOut(cols);

    std::vector<int> dataPages;
    int current = -1;
    // Tries the page filled last and opens a new one when the row does not fit. dataPages collects
    // these pages, without the long-value pages that come between them, for the usage map. A row
    // must fit on an empty page.
    auto placeRow = [&](const QByteArray &row, quint32 flags) -> std::pair<int, int> {
        if (current >= 0) {
            const int r = pages.addRow(current, row, flags);
            if (r >= 0)
                return {current, r};
        }
        current = pages.add(Pages::dataPage(quint32(userDef)));
        dataPages.push_back(current);
        return {current, pages.addRow(current, row, flags)};
    };
    // The marker takes the place of the owner. A page gets a single row, number 0, so a pointer to
    // it is just the page number times 256.
    auto lvalPage = [&](const QByteArray &row) {
        QByteArray p = Pages::dataPage(0);
        std::memcpy(p.data() + 4, "LVAL", 4);
        const int n = pages.add(p);
        pages.addRow(n, row);
        return n;
    };
    // The field's 12-byte header, and the value itself when it lies in the row.
    auto longValue = [&](const QByteArray &data) {
        QByteArray field(12, '\0');
        const quint32 length = quint32(data.size());
        // Both limits keep the value small enough for its place: in Jet 3 the whole row must stay
        // under 256 bytes.
        if (data.size() <= (fmt.jet3 ? 64 : 256)) {
            put32(field, 0, length | 0x80000000u);
            return field + data;
        }
        if (data.size() <= (fmt.jet3 ? 2000 : 4000)) {
            put32(field, 0, length | 0x40000000u);
            // Page 10 gives 0x0a00; the low byte is the row number, 0.
            put32(field, 4, quint32(lvalPage(data)) << 8);
            return field;
        }
        // A chain: each page points to the next; written last to first so
        // that every pointer is known when its page is made.
        const int chunk = fmt.pageSize - fmt.dataHeader - 2 - 4;
        // A piece leaves room for its row offset and the pointer to the next page: 4096 - 14 - 2 -
        // 4 = 4076 bytes in Jet 4. A value of 10,000 bytes is cut at 0, 4076 and 8152, the last
        // piece holding 1,848.
        std::vector<int> pieces;
        for (qsizetype at = 0; at < data.size(); at += chunk)
            pieces.push_back(int(at));
        // The last piece is written first and carries 0, the end of the chain. After the loop next
        // points to the first piece.
        quint32 next = 0;
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
            next = quint32(lvalPage(le32(next) + data.mid(*it, chunk))) << 8;
        // Neither of the two top bits is set, which marks a chain.
        put32(field, 0, length);
        put32(field, 4, next);
        return field;
    };

    // Counts relocated rows as well, but not deleted ones.
    quint32 live = 0;
    quint32 nextAuto = 1;
    std::vector<std::pair<int, QByteArray>> relocated;   // home page, row bytes
    for (const Record &r : records) {
        // Long values get their pages while the fields are collected, so they come before any new
        // data page this row needs.
        std::vector<Field> values;
        for (const Column &c : cols) {
            auto text = [](const std::optional<QString> &s) -> Field {
                return s ? Field(ucs2(*s)) : std::nullopt;
            };
            auto number = [](const auto &n) -> Field {
                if (!n)
                    return std::nullopt;
                QByteArray b(4, 0);
                // Copies the four bytes as they lie in memory, for whole numbers and floats alike;
                // this gives the file's byte order on a little-endian machine.
                std::memcpy(b.data(), &*n, 4);
                return b;
            };
            if (c.name == "ID")
                values.push_back(number(r.id));
            else if (c.name == "title")
                values.push_back(text(r.title));
            else if (c.name == "crc")
                values.push_back(text(r.crc));
            else if (c.name == "size")
                values.push_back(number(r.size));
            else if (c.name == "width")
                values.push_back(number(r.width));
            else if (c.name == "height")
                values.push_back(number(r.height));
            else if (c.name == "type")
                values.push_back(text(r.type));
            else if (c.name == "category")
                values.push_back(text(r.category));
            else
                values.push_back(r.binData ? Field(longValue(*r.binData)) : std::nullopt);
        }
        // Taken before the test for deleted rows, so their numbers count as used: with 3 alive and
        // 7 deleted the value is 8.
        if (r.id)
            nextAuto = std::max(nextAuto, quint32(*r.id) + 1);
        const QByteArray row = makeRow(cols, values);
        if (r.fate == Fate::Deleted) {
            placeRow(row, DeletedFlag);
            continue;
        }
        ++live;
        if (r.fate == Fate::Relocated) {
            // The home row first holds a placeholder of the pointer's size.
            const auto home = placeRow(QByteArray(4, '\0'), OverflowFlag);
            // Page and row in one number: page 5, row 3 gives 1283, taken apart again below. The
            // row number must stay under 256.
            relocated.push_back({home.first * 256 + home.second, row});
            continue;
        }
        placeRow(row, 0);
    }
    // The moved rows lie on a page of their own after all others.
    current = -1;
    // With no page open, the first moved row starts a new one. All home rows are placed by now, so
    // their pointers can be filled in.
    for (const auto &[home, row] : relocated) {
        const auto target = placeRow(row, DeletedFlag);
        // Fetched after placeRow(), which may have added a page and moved the others.
        QByteArray &page = pages.at(home / 256);
        const int rowNo = home % 256;
        // The mask takes off the pointer flag the home row was placed with and leaves the position
        // of its four bytes.
        const int start = (quint8(page[fmt.dataHeader + 2 * rowNo]) | (quint8(page[fmt.dataHeader + 2 * rowNo + 1]) << 8)) & 0x1fff;
        put32(page, start, (quint32(target.first) << 8) | quint32(target.second));
    }

    QByteArray userMap = usageMap(dataPages);
    const QByteArray sysMap = usageMap({sysData});
    // Counts the four maps that go on the page, two of them empty at 5 bytes, and their four
    // offsets. When they do not fit, the user table's map moves to bitmap pages of its own.
    if (userMap.size() + sysMap.size() + 2 * 5 + 4 * 2 > fmt.pageSize - fmt.dataHeader)
        userMap = referenceMap(dataPages, pages);
    // The row numbers are checked because the definitions below refer to them: 0 and 1 are the
    // used and free maps of MSysObjects, 2 and 3 those of the user table. The free maps are empty.
    if (pages.addRow(mapPage, sysMap) != 0 || pages.addRow(mapPage, usageMap({})) != 1
        || pages.addRow(mapPage, userMap) != 2 || pages.addRow(mapPage, usageMap({})) != 3) {
        *error = QStringLiteral("the page usage maps do not fit on one page");
        return false;
    }
    const quint32 mapRow = quint32(mapPage) << 8;
    // Both definitions are exactly one page long, so the pages behind them keep their places.
    pages.at(sysDef) = tableDefinition(sysCols, 2, 0, true, mapRow | 0, mapRow | 1);
    pages.at(userDef) = tableDefinition(cols, live, nextAuto, false, mapRow | 2, mapRow | 3);

    // The disk is first touched here: a failure above leaves an existing file as it was.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = pages.all();
    // flush() brings out errors that a buffered write would otherwise keep until the file is
    // closed.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool JetFileWriter::writeChecked(const QString &path, const std::vector<Record> &records, const Options &options,
                                 QString *error)
{
    if (!write(path, records, options, error))
        return false;
    const QString exporter = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    if (exporter.isEmpty()) {
        *error = QStringLiteral("mdb-export (Debian package mdbtools) is not installed");
        return false;
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tells mdb-export the code page of Jet 3 text and asks for UTF-8 output, so that the titles
    // can be compared byte for byte below.
    env.insert(QStringLiteral("MDB_JET3_CHARSET"), QString::fromLatin1(options.codePage));
    env.insert(QStringLiteral("MDBICONV"), QStringLiteral("UTF-8"));
    p.setProcessEnvironment(env);
    p.start(exporter, {QStringLiteral("-b"), QStringLiteral("hex"), path, options.tableName});
    // Also false when the program did not start or runs longer than the two minutes.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("mdb-export failed on %1: %2").arg(path, QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    // Records are looked for line by line, so a title must not contain a line break.
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    for (const Record &r : records) {
        if (r.fate == Fate::Deleted || !r.title)
            continue;
        const QByteArray title = '"' + r.title->toUtf8() + '"';
        // The hex digits are in capitals because the comparison is exact. A NULL or empty value
        // gives an empty text, which any line contains, so then the title alone decides.
        const QByteArray bin = r.binData && !r.binData->isEmpty() ? '"' + r.binData->toHex().toUpper() + '"'
                                                                  : QByteArray();
        // Title and value must stand on the same line; finding them in two different rows is not
        // enough.
        const bool listed = std::any_of(lines.begin(), lines.end(), [&](const QByteArray &line) {
            return line.contains(title) && line.contains(bin);
        });
        if (!listed) {
            *error = QStringLiteral("mdb-export does not list %1 as written in %2").arg(QString::fromUtf8(title), path);
            return false;
        }
    }
    return true;
}

QByteArray JetFileWriter::pattern(qsizetype n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    // The state must not be 0, as xorshift would then yield nothing but zeros; the large start
    // value keeps it off 0 for small seeds.
    quint32 x = 2463534242u + quint32(seed);
    for (qsizetype i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Gives the low byte of each state. The same seed repeats the same bytes, so a shorter
        // pattern is the beginning of a longer one.
        b[i] = char(x & 0xff);
    }
    return b;
}
