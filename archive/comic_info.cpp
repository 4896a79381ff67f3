#include "archive/comic_info.h"

#ifndef FOLIOSCOPE_HAVE_EXPAT
// A build without expat (the Windows plugin, whose rules never read
// ComicInfo.xml) knows no front cover.
int32_t ComicInfoFrontCover(const void *, size_t)
{
    return -1;
}
#else

#include <limits.h>
#include <string.h>

#include <expat.h>

#include "platform/budgets.h"

// XML_Parse takes the whole file in one call, and an int length.
static_assert(kComicInfoBytesBudget <= INT_MAX, "the budget must fit XML_Parse's length");

namespace {

// Where the parser is in the document. Only the path root > Pages > Page
// matters, and an element's place on it follows from its depth and its
// parents' names, so no stack of names is kept.
struct Reading {
    XML_Parser parser;
    size_t depth;          // of the element open last; 1 is the root
    bool rootIsComicInfo;
    bool inPages;          // the element open at depth 2 is Pages under ComicInfo
    int32_t frontCover;    // -1 until a Page counts
};

// The four whitespace characters of XML, which separate the items of a list.
bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Type is a list of page types ("FrontCover Story"). The token is matched as
// spelt, case and all: ComicRack, whose files these are, reads Type with
// .NET's XmlSerializer, which knows only the exact enum names, and the
// taggers that followed write ComicRack's names. A file spelling it
// otherwise is hand-made, and no reader it was made for would agree on it.
bool HoldsFrontCover(const char *list)
{
    static const char kToken[] = "FrontCover";
    const size_t tokenLength = sizeof kToken - 1;
    const char *at = list;
    while (*at) {
        while (IsXmlSpace(*at))
            at++;
        const char *start = at;
        while (*at && !IsXmlSpace(*at))
            at++;
        if ((size_t)(at - start) == tokenLength && memcmp(start, kToken, tokenLength) == 0)
            return true;
    }
    return false;
}

// The Image index, or -1 unless the text is digits only, between optional
// whitespace, and the number fits. No sign: a "+3" or "-0" is no tagger's
// writing.
int32_t ImageIndex(const char *text)
{
    const char *at = text;
    while (IsXmlSpace(*at))
        at++;
    if (*at < '0' || *at > '9')
        return -1;
    int32_t value = 0;
    for (; *at >= '0' && *at <= '9'; at++) {
        const int32_t digit = *at - '0';
        if (value > (INT32_MAX - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    while (IsXmlSpace(*at))
        at++;
    return *at ? -1 : value;
}

void XMLCALL StartElement(void *data, const XML_Char *name, const XML_Char **attributes)
{
    Reading *reading = static_cast<Reading *>(data);
    reading->depth++;
    if (reading->depth == 1) {
        reading->rootIsComicInfo = strcmp(name, "ComicInfo") == 0;
        return;
    }
    // Every depth-3 element opens inside the depth-2 element begun last, so
    // setting this at each depth-2 start is all the bookkeeping needed.
    if (reading->depth == 2) {
        reading->inPages = reading->rootIsComicInfo && strcmp(name, "Pages") == 0;
        return;
    }
    if (reading->depth != 3 || !reading->inPages || reading->frontCover >= 0 ||
        strcmp(name, "Page") != 0)
        return;
    const XML_Char *type = nullptr, *image = nullptr;
    for (; attributes[0]; attributes += 2) {
        if (strcmp(attributes[0], "Type") == 0)
            type = attributes[1];
        else if (strcmp(attributes[0], "Image") == 0)
            image = attributes[1];
    }
    if (type && image && HoldsFrontCover(type))
        reading->frontCover = ImageIndex(image);
}

void XMLCALL EndElement(void *data, const XML_Char *)
{
    static_cast<Reading *>(data)->depth--;
}

// Taggers never write a document type declaration. A DTD is where every
// expansion lives: nested internal entities (a billion laughs), external
// entities, and attribute defaults that expat hands to every matching
// element, so that one long default read on each Page would make the work
// quadratic in the file. Stopping at its start leaves none of them to run.
void XMLCALL RefuseDocumentType(void *data, const XML_Char *, const XML_Char *, const XML_Char *,
                                int)
{
    XML_StopParser(static_cast<Reading *>(data)->parser, XML_FALSE);
}

}  // namespace

int32_t ComicInfoFrontCover(const void *bytes, size_t length)
{
    if (!bytes || length == 0 || length > kComicInfoBytesBudget)
        return -1;
    // No encoding given: expat follows the byte order mark or the XML
    // declaration, among the encodings it knows by itself.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return -1;
    Reading reading = {parser, 0, false, false, -1};
    XML_SetUserData(parser, &reading);
    XML_SetElementHandler(parser, StartElement, EndElement);
    XML_SetStartDoctypeDeclHandler(parser, RefuseDocumentType);
    // Expat loads no external entity without a handler, and none is set; it
    // reads no parameter entity either. Its own amplification limit stays
    // as it ships, though with the DTD refused nothing is left to amplify.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // One call with the whole file: fed in pieces, expat 2.5 parses a long
    // token again with every piece.
    const enum XML_Status status =
        XML_Parse(parser, static_cast<const char *>(bytes), (int)length, XML_TRUE);
    XML_ParserFree(parser);
    // A Page found before an error counts for nothing: a file that is not
    // well-formed says nothing.
    return status == XML_STATUS_OK ? reading.frontCover : -1;
}

#endif
