// ComicInfo.xml, the file ComicRack-style taggers put at an archive's root:
// which page it marks as the front cover. A pure function over the file's
// bytes; finding and reading the file is the caller's business. Linux
// desktop forms only (it reads the XML with expat).
#ifndef FOLIOSCOPE_ARCHIVE_COMIC_INFO_H
#define FOLIOSCOPE_ARCHIVE_COMIC_INFO_H

#include <stddef.h>
#include <stdint.h>

// The 0-based Image index of the front cover, or -1 when the file names none.
//
// The answer is the first Page element, in document order, that is a child
// of Pages, itself a child of the root element ComicInfo, whose Type
// attribute holds the whitespace-separated token FrontCover (exactly so
// spelt) and whose Image attribute is a decimal integer from 0 to
// INT32_MAX, with XML whitespace allowed around it. A Page whose Image is
// missing or anything else is passed over.
//
// -1 also when the file says nothing trustworthy: an empty buffer, more than
// kComicInfoBytesBudget bytes (platform/budgets.h), a document that is not
// well-formed XML anywhere (a truncated file, or an error after a good
// Page), an encoding expat does not know by itself (it knows UTF-8, UTF-16,
// ISO-8859-1 and US-ASCII), and any document type declaration: taggers
// never write one, and a DTD is where entity expansion and external
// entities live. Nothing outside the buffer is ever read.
//
// Reentrant: no state outside the call.
int32_t ComicInfoFrontCover(const void *bytes, size_t length);

#endif
