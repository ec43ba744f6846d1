/*
 * Gathers page content, faces and images under small integer indexes while a document is drawn,
 * then writes them all out as one PDF 1.4 file. fontFor() and codeFor() give a face its index and
 * each used glyph its code, imageFor() compresses a picture once and reuses it, and toPdf() turns
 * these lists into numbered objects through ObjectWriter. The order in which glyphs were first
 * used must stay as it is, because codes already written into page content point into it.
 * Serialising leaves the document unchanged, so it can be repeated or continued afterwards.
 */
#include "report/PdfDocument.h"

#include <QCryptographicHash>
#include <QTimeZone>

#include <libdeflate.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kestrel::report {

namespace {

// Level 1: these streams are written once and printed once; a higher level made the file
// a few per cent smaller for several times the time. One compressor per thread: making one
// allocates more than a ticket's streams need. Written over out, whose capacity is kept.
bool deflateInto(QByteArrayView data, QByteArray& out) {
    // Its destructor runs when the thread ends, which ties the compressor's lifetime to the
    // thread. The allocation can return null, and then each call on that thread gives an empty out
    // and false.
    struct Owner {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
        ~Owner() { libdeflate_free_compressor(compressor); }
    };
    thread_local Owner owner;
    out.resize(0);
    if (!owner.compressor)
        return false;
    // The bound is the worst case for this input size, so the compressor cannot run out of room.
    // out is grown to it first and cut to the real size afterwards.
    const size_t bound = libdeflate_zlib_compress_bound(owner.compressor, size_t(data.size()));
    out.resize(static_cast<qsizetype>(bound));
    const size_t size = libdeflate_zlib_compress(owner.compressor, data.constData(),
                                                 size_t(data.size()), out.data(), bound);
    out.resize(static_cast<qsizetype>(size));
    return size > 0;
}

QByteArray deflated(QByteArrayView data) {
    QByteArray out;
    deflateInto(data, out);
    // Images keep their compressed bytes as long as the document lives, so the unused part of the
    // worst-case bound is given back here.
    out.squeeze();
    return out;
}

// What one document builds and throws away, kept by the thread for the next: a ticket's
// streams are about the size of the last one's, and handing them back to the system after
// every ticket made it trim and fault the heap in again.
struct Scratch {
    QByteArray plain;
    QByteArray packed;
    std::vector<std::pair<quint16, char32_t>> pairs;
};

Scratch& scratch() {
    thread_local Scratch buffers;
    return buffers;
}

void appendInt(QByteArray& out, long long value) {
    // The longest long long takes 20 characters with its sign, so the conversion always fits.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void appendHex16(QByteArray& out, unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    const char hex[4] = {digits[(value >> 12) & 15], digits[(value >> 8) & 15],
                         digits[(value >> 4) & 15], digits[value & 15]};
    out.append(hex, 4);
}

// A text string as UTF-16 with its byte-order mark, which every reader takes.
QByteArray textString(const QString& text) {
    QByteArray out("<FEFF");
    for (const QChar c : text)
        appendHex16(out, c.unicode());
    out.append('>');
    return out;
}

// Characters above U+FFFF become a surrogate pair, since the map's values are UTF-16. U+1F600 less
// 0x10000 is 0xF600; its upper bits give D83D and its lower ten bits DE00, so D83DDE00 is written.
void appendUnicodeHex(QByteArray& out, char32_t c) {
    if (c > 0xffff) {
        c -= 0x10000;
        appendHex16(out, 0xd800 + (c >> 10));
        appendHex16(out, 0xdc00 + (c & 0x3ff));
    } else {
        appendHex16(out, c);
    }
}

// Character codes are the subset's glyph numbers: glyphs[code] is the face's glyph.
void toUnicodeMap(const PdfFontProgram& program, const std::vector<quint16>& glyphs,
                  QByteArray& map) {
    map.resize(0);
    map.append("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
               "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
               "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
               "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n");
    // Collected before writing because each block has to state its number of entries ahead of
    // them.
    auto& pairs = scratch().pairs;
    pairs.clear();
    // Code 0 is the missing-glyph glyph and gets no character. Glyphs for which unicodeOf()
    // returns 0 are left out too, so they still draw but carry no text.
    for (size_t code = 1; code < glyphs.size(); ++code)
        if (const char32_t c = program.unicodeOf(glyphs[code]))
            pairs.emplace_back(static_cast<quint16>(code), c);
    // A CMap block may hold at most 100 entries, so 250 pairs go out as blocks of 100, 100 and 50.
    for (size_t from = 0; from < pairs.size(); from += 100) {
        const size_t to = std::min(pairs.size(), from + 100);
        appendInt(map, static_cast<long long>(to - from));
        map.append(" beginbfchar\n");
        for (size_t i = from; i < to; ++i) {
            map.append('<');
            appendHex16(map, pairs[i].first);
            map.append("> <");
            appendUnicodeHex(map, pairs[i].second);
            map.append(">\n");
        }
        map.append("endbfchar\n");
    }
    map.append("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
}

// Six capitals naming the subset, as readers expect before a subset face's name.
QByteArray subsetTag(const std::vector<quint16>& glyphs, int index) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(glyphs.data()),
                                static_cast<qsizetype>(glyphs.size() * sizeof(quint16))));
    // The index keeps two faces apart even when their glyph lists are equal. The same lists in the
    // same order give the same tags on every run.
    hash.addData(QByteArray::number(index));
    const QByteArray digest = hash.result();
    QByteArray tag;
    for (int i = 0; i < 6; ++i)
        tag.append(static_cast<char>('A' + static_cast<uchar>(digest[i]) % 26));
    return tag;
}

// Numbers objects from 1 and remembers where each begins. reserve() hands out a number before its
// object is written, which lets objects refer forward and be written in any order. Each reserved
// number has to be written once before finish(), which must come last. The output buffer belongs
// to the caller and must outlive the writer.
class ObjectWriter final {
public:
    explicit ObjectWriter(QByteArray& out) : out_(out) {
        out_.resize(0);
        out_.reserve(64 * 1024);
        out_.append("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    }

    int reserve() {
        // -1 marks a number whose object has not been written yet.
        offsets_.push_back(-1);
        return static_cast<int>(offsets_.size());
    }

    void begin(int object) {
        // Taken before the object's header is appended, since the cross-reference table must point
        // at the object number itself. The constructor emptied the buffer, so its size is the
        // offset in the file.
        offsets_[static_cast<size_t>(object - 1)] = out_.size();
        appendInt(out_, object);
        out_.append(" 0 obj\n");
    }

    void object(int object, const QByteArray& body) {
        begin(object);
        out_.append(body);
        out_.append("\nendobj\n");
    }

    // Compressed with /FlateDecode, which dictionary must name.
    void deflatedStream(int object, const QByteArray& dictionary, QByteArrayView data) {
        // The shared buffer is overwritten on each call, so data must not point into it.
        QByteArray& packed = scratch().packed;
        deflateInto(data, packed);
        stream(object, dictionary, packed);
    }

    // dictionary: the entries besides /Length, which is added.
    void stream(int object, const QByteArray& dictionary, QByteArrayView data) {
        begin(object);
        out_.append("<< ");
        if (!dictionary.isEmpty()) {
            out_.append(dictionary);
            out_.append(' ');
        }
        out_.append("/Length ");
        // Counts only the data: the line break before endstream is not part of the length.
        appendInt(out_, data.size());
        out_.append(" >>\nstream\n");
        out_.append(data);
        out_.append("\nendstream\nendobj\n");
    }

    void finish(int root, int info) {
        // Must be read before the table is appended, because startxref has to give the position of
        // the table's first byte.
        const qsizetype xref = out_.size();
        out_.append("xref\n0 ");
        // One more than the objects written, for entry 0, the head of the free list, which follows
        // as a fixed line.
        appendInt(out_, static_cast<long long>(offsets_.size()) + 1);
        out_.append("\n0000000000 65535 f \n");
        for (const qsizetype offset : offsets_) {
            // Each entry is exactly 20 bytes, including the space and line break at its end,
            // because readers find an entry by multiplying its number by 20.
            char line[20] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0',
                             ' ', '0', '0', '0', '0', '0', ' ', 'n', ' ', '\n'};
            // Fills digits from the right over the zeros already there: offset 1234 becomes
            // 0000001234.
            for (qsizetype rest = std::max<qsizetype>(offset, 0), at = 9; rest > 0 && at >= 0;
                 rest /= 10, --at)
                line[at] = static_cast<char>('0' + rest % 10);
            out_.append(line, 20);
        }
        out_.append("trailer\n<< /Size ");
        appendInt(out_, static_cast<long long>(offsets_.size()) + 1);
        out_.append(" /Root ");
        appendInt(out_, root);
        out_.append(" 0 R /Info ");
        appendInt(out_, info);
        out_.append(" 0 R >>\nstartxref\n");
        appendInt(out_, xref);
        out_.append("\n%%EOF\n");
    }

private:
    QByteArray& out_;
    std::vector<qsizetype> offsets_;
};

QByteArray reference(int object) {
    QByteArray out;
    appendInt(out, object);
    out.append(" 0 R");
    return out;
}

} // namespace

PdfDocument::PdfDocument(const QSizeF& pagePoints) : pagePoints_(pagePoints) {
    // There is a page from the start, so content() has one to return before newPage() is ever
    // called.
    pages_.emplace_back();
}

// Rounds to whole thousandths first and then works on integers, so no exponent or locale can get
// in. 12.5 becomes 12500, written as 12 and .500, then cut to 12.5. The minus sign is decided
// after rounding, so -0.0004 comes out as 0 and not as -0.
char* PdfDocument::writeNumber(char* at, double value) {
    // Infinity and NaN have no form in PDF and would spoil the content stream, so they are written
    // as 0.
    if (!std::isfinite(value))
        value = 0;
    long long thousandths = std::llround(value * 1000);
    if (thousandths < 0) {
        *at++ = '-';
        thousandths = -thousandths;
    }
    at = std::to_chars(at, at + 20, thousandths / 1000).ptr;
    const long long fraction = thousandths % 1000;
    if (fraction == 0)
        return at;
    at[0] = '.';
    at[1] = char('0' + fraction / 100);
    at[2] = char('0' + fraction / 10 % 10);
    at[3] = char('0' + fraction % 10);
    at += 4;
    // Stops before the decimal point, because a fraction of 0 has returned already and one of the
    // three digits is therefore not zero.
    while (at[-1] == '0')
        --at;
    return at;
}

void PdfDocument::appendNumber(QByteArray& out, double value) {
    char digits[kNumberSize];
    out.append(digits, writeNumber(digits, value) - digits);
}

// Looks up twice: first by the raw font, then by the program it resolves to, so different raw
// fonts that share a program also share one resource and one set of codes. A failure is remembered
// as -1, which spares asking again for each piece of text.
int PdfDocument::fontFor(const QRawFont& font) {
    if (const auto found = fontIndex_.constFind(font); found != fontIndex_.cend())
        return *found;
    int index = -1;
    if (auto program = PdfFontProgram::of(font)) {
        const auto known = programIndex_.constFind(program.get());
        if (known != programIndex_.cend()) {
            index = *known;
        } else {
            index = static_cast<int>(fonts_.size());
            // The bare pointer is a sound key because fonts_ holds a shared pointer to the same
            // program for the document's life. It has to be read before the program is moved
            // below.
            programIndex_.insert(program.get(), index);
            const auto glyphs = static_cast<size_t>(program->glyphCount());
            // The glyph list starts with glyph 0 so that code 0 is the missing glyph and the first
            // used glyph gets code 1.
            fonts_.push_back({std::move(program), {0}, std::vector<quint16>(glyphs, 0)});
        }
    }
    fontIndex_.insert(font, index);
    return index;
}

// Gives a glyph its code at first use and the same one afterwards: glyphs 36, 72, 36 in a new face
// give 1, 2, 1. A face index of -1 or a glyph beyond the face gives 0.
quint16 PdfDocument::codeFor(int font, quint32 glyph) {
    if (font < 0 || font >= static_cast<int>(fonts_.size()))
        return 0;
    EmbeddedFont& embedded = fonts_[static_cast<size_t>(font)];
    if (glyph >= embedded.codes.size())
        return 0;
    quint16& code = embedded.codes[glyph];
    // A stored 0 means not yet used, except for glyph 0, whose code really is 0 and which is
    // already in the list.
    if (code == 0 && glyph != 0) {
        code = static_cast<quint16>(embedded.glyphs.size());
        embedded.glyphs.push_back(static_cast<quint16>(glyph));
    }
    return code;
}

// The key joins QImage's cache key, which copies sharing the same pixels have in common, with the
// smoothing flag. The flag is written into the image's dictionary, so one picture drawn both ways
// needs two entries.
int PdfDocument::imageFor(const QImage& image, bool interpolate) {
    const QString key =
        QString::number(image.cacheKey()) + QLatin1Char('/') + QString::number(interpolate);
    if (const auto found = imageIndex_.constFind(key); found != imageIndex_.cend())
        return *found;
    EmbeddedImage embedded;
    embedded.width = image.width();
    embedded.height = image.height();
    embedded.interpolate = interpolate;
    embedded.grey = image.allGray();
    const bool alpha = image.hasAlphaChannel();
    const QImage colour =
        image.convertToFormat(embedded.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // Scan lines in a QImage are padded to a multiple of 4 bytes, but PDF rows are not, so just
    // the used bytes of each are copied. A colour row 5 pixels wide takes 15 of its 16 bytes.
    const qsizetype rowBytes = qsizetype(image.width()) * (embedded.grey ? 1 : 3);
    QByteArray pixels;
    pixels.reserve(rowBytes * image.height());
    for (int y = 0; y < image.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(colour.constScanLine(y)), rowBytes);
    embedded.pixels = deflated(pixels);
    // The colour formats above have no alpha channel, so opacity goes into a picture of its own,
    // one byte per pixel, for use as a soft mask.
    if (alpha) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        QByteArray mask;
        mask.reserve(qsizetype(image.width()) * image.height());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                mask.append(static_cast<char>(qAlpha(line[x])));
        }
        embedded.alpha = deflated(mask);
    }
    const int index = static_cast<int>(images_.size());
    images_.push_back(std::move(embedded));
    imageIndex_.insert(key, index);
    return index;
}

QByteArray PdfDocument::toPdf(const QDateTime& created) const {
    QByteArray out;
    toPdf(created, out);
    return out;
}

void PdfDocument::toPdf(const QDateTime& created, QByteArray& out) const {
    Scratch& buffers = scratch();
    ObjectWriter writer(out);
    // These four are numbered ahead of the rest because pages refer to their tree and resources,
    // whose bodies are complete only later.
    const int catalog = writer.reserve();
    const int pageTree = writer.reserve();
    const int info = writer.reserve();
    const int resources = writer.reserve();

    QByteArray fontEntries;
    for (size_t i = 0; i < fonts_.size(); ++i) {
        const EmbeddedFont& font = fonts_[i];
        const PdfFontProgram& program = *font.program;
        const std::vector<quint16>& glyphs = font.glyphs;

        // A face takes five linked objects: the Type0 font that text selects, its descendant with
        // the widths, the descriptor, the font file and the map back to characters.
        const int type0 = writer.reserve();
        const int descendant = writer.reserve();
        const int descriptor = writer.reserve();
        const int file = writer.reserve();
        const int toUnicode = writer.reserve();
        const QByteArray name =
            subsetTag(glyphs, static_cast<int>(i)) + '+' + program.postScriptName().toLatin1();

        // Left uncompressed: a subset is mostly outlines, which deflate by only a third, and
        // a character map is a few hundred bytes; compressing them took a quarter of the
        // document's time for a sixth of its size. The page content shrinks sixfold: it is.
        program.subset(glyphs, buffers.plain);
        QByteArray fileDictionary("/Length1 ");
        // The length before any compression, here equal to the stream's own length as the file
        // goes in as it is.
        appendInt(fileDictionary, buffers.plain.size());
        writer.stream(file, fileDictionary, buffers.plain);
        // Overwrites the buffer that held the font file, so the file's stream has to be written
        // before this.
        toUnicodeMap(program, glyphs, buffers.plain);
        writer.stream(toUnicode, QByteArray(), buffers.plain);

        QByteArray body("<< /Type /FontDescriptor /FontName /" + name + " /Flags ");
        appendInt(body, program.italic() ? 4 + 64 : 4);
        body.append(" /FontBBox [");
        for (const int v : program.boundingBox()) {
            body.append(' ');
            appendInt(body, v);
        }
        body.append(" ] /ItalicAngle ");
        // A fixed slant for italic faces, not an angle read from the font.
        appendInt(body, program.italic() ? -12 : 0);
        body.append(" /Ascent ");
        appendInt(body, program.ascent());
        body.append(" /Descent ");
        appendInt(body, program.descent());
        body.append(" /CapHeight ");
        appendInt(body, program.capHeight());
        body.append(" /StemV 80 /FontFile2 " + reference(file) + " >>");
        writer.object(descriptor, body);

        // The identity map holds because the subset numbers its glyphs in the order of the list
        // passed to it, which makes the code and the embedded glyph number the same.
        body = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
               " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
               " /FontDescriptor " +
               reference(descriptor) + " /CIDToGIDMap /Identity /W [ 0 [";
        // One width for each code from 0 up, in list order. advance() takes the face's own glyph
        // number, hence g and not its position.
        for (const quint16 g : glyphs) {
            body.append(' ');
            appendInt(body, program.advance(g));
        }
        body.append(" ]");
        body.append(" ] >>");
        writer.object(descendant, body);

        writer.object(type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                                 " /Encoding /Identity-H /DescendantFonts [" +
                                 reference(descendant) + "] /ToUnicode " + reference(toUnicode) +
                                 " >>");
        // The name ends in the index that fontFor() returned for the face.
        fontEntries.append(" /F");
        appendInt(fontEntries, static_cast<long long>(i));
        fontEntries.append(' ' + reference(type0));
    }

    QByteArray imageEntries;
    for (size_t i = 0; i < images_.size(); ++i) {
        const EmbeddedImage& image = images_[i];
        const int object = writer.reserve();
        QByteArray dictionary("/Type /XObject /Subtype /Image /Width ");
        appendInt(dictionary, image.width);
        dictionary.append(" /Height ");
        appendInt(dictionary, image.height);
        dictionary.append(" /BitsPerComponent 8 /Filter /FlateDecode");
        if (image.interpolate)
            dictionary.append(" /Interpolate true");
        // Copied before the picture's colour space is added, since the mask is always grey while
        // the picture may be RGB. The size and smoothing are shared, so both line up.
        QByteArray maskDictionary = dictionary + " /ColorSpace /DeviceGray";
        dictionary.append(image.grey ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB");
        if (!image.alpha.isEmpty()) {
            const int mask = writer.reserve();
            writer.stream(mask, maskDictionary, image.alpha);
            dictionary.append(" /SMask " + reference(mask));
        }
        writer.stream(object, dictionary, image.pixels);
        imageEntries.append(" /Im");
        appendInt(imageEntries, static_cast<long long>(i));
        imageEntries.append(' ' + reference(object));
    }

    QByteArray resourceBody("<< /ProcSet [/PDF /Text /ImageB /ImageC]");
    // The font and image dictionaries are left out when nothing was used. All pages share this one
    // resource object.
    if (!fontEntries.isEmpty())
        resourceBody.append(" /Font <<" + fontEntries + " >>");
    if (!imageEntries.isEmpty())
        resourceBody.append(" /XObject <<" + imageEntries + " >>");
    resourceBody.append(" >>");
    writer.object(resources, resourceBody);

    QByteArray mediaBox("[0 0 ");
    appendNumber(mediaBox, pagePoints_.width());
    mediaBox.append(' ');
    appendNumber(mediaBox, pagePoints_.height());
    mediaBox.append(']');
    QByteArray kids;
    for (const QByteArray& page : pages_) {
        const int pageObject = writer.reserve();
        const int contents = writer.reserve();
        // Compressed anew on each call, unlike images, because the page's content is kept plain
        // and may still grow.
        writer.deflatedStream(contents, "/Filter /FlateDecode", page);
        writer.object(pageObject, "<< /Type /Page /Parent " + reference(pageTree) + " /MediaBox " +
                                      mediaBox + " /Resources " + reference(resources) +
                                      " /Contents " + reference(contents) + " >>");
        kids.append(' ' + reference(pageObject));
    }
    QByteArray tree("<< /Type /Pages /Kids [" + kids + " ] /Count ");
    appendInt(tree, static_cast<long long>(pages_.size()));
    tree.append(" >>");
    // Written after the loop, when the list of pages is complete; the pages have already named it
    // as their parent by its reserved number.
    writer.object(pageTree, tree);
    writer.object(catalog, "<< /Type /Catalog /Pages " + reference(pageTree) + " >>");

    // The date string ends in Z, so the time has to be UTC: 12:30 at two hours ahead is written as
    // 103000Z.
    const QDateTime utc = created.toUTC();
    QByteArray infoBody("<< /Title " + textString(title_) + " /Creator " + textString(creator_) +
                        " /Producer " + textString(creator_) + " /CreationDate (D:" +
                        utc.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z) >>");
    writer.object(info, infoBody);
    writer.finish(catalog, info);
}

} // namespace kestrel::report
