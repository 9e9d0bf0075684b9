/*
 * Feeds a byte buffer to libxml2's push parser and turns its SAX callbacks into calls on the three
 * handlers. The static functions find their XmlEventParser through the context's _private pointer,
 * so parse() sets that pointer before it supplies any bytes. A refused document type or a stop()
 * from a handler sets a flag and halts libxml2, and parse() reads the flags afterwards to choose
 * the error. The context lives for one parse() call.
 */
#include "platform/foundation/XmlEventParser.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace core {

// Holds the C-style callbacks libxml2 needs, as a friend of XmlEventParser so that they can set
// its private flags.
struct XmlEventParserAccess {
    static XmlEventParser* self(void* ctx) {
        auto* c = static_cast<xmlParserCtxtPtr>(ctx);
        return static_cast<XmlEventParser*>(c->_private);
    }

    static void startElement(void* ctx, const xmlChar* name, const xmlChar** atts) {
        XmlEventParser* p = self(ctx);
        if (!p->onStartElement) return;
        XmlEventParser::Attributes attributes;
        if (atts) {
            // SAX1 passes names and values alternately, ended by a null name: {"id", "7", null}
            // gives one pair. An element without attributes has a null array, hence the check
            // above.
            for (size_t i = 0; atts[i]; i += 2) {
                const char* value = atts[i + 1] ? reinterpret_cast<const char*>(atts[i + 1]) : "";
                attributes.emplace_back(reinterpret_cast<const char*>(atts[i]), value);
            }
        }
        p->onStartElement(reinterpret_cast<const char*>(name), attributes);
    }

    static void endElement(void* ctx, const xmlChar* name) {
        XmlEventParser* p = self(ctx);
        if (p->onEndElement) p->onEndElement(reinterpret_cast<const char*>(name));
    }

    static void characters(void* ctx, const xmlChar* ch, int len) {
        XmlEventParser* p = self(ctx);
        if (p->onCharacters && len > 0)
            p->onCharacters(std::string_view(reinterpret_cast<const char*>(ch), static_cast<size_t>(len)));
    }

    // Sets the flag as well as halting, because the halt by itself would look to parse() like any
    // other early end.
    static void refuse(void* ctx) {
        XmlEventParser* p = self(ctx);
        p->mRefused = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    }

    static void internalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { refuse(ctx); }
    static void externalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { refuse(ctx); }
    static void entityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) { refuse(ctx); }
    static xmlParserInputPtr resolveEntity(void* ctx, const xmlChar*, const xmlChar*) {
        refuse(ctx);
        return nullptr;
    }
    // Only the predefined entities exist; libxml2 answers those itself before asking here.
    static xmlEntityPtr getEntity(void*, const xmlChar*) { return nullptr; }
    static xmlEntityPtr getParameterEntity(void* ctx, const xmlChar*) {
        refuse(ctx);
        return nullptr;
    }
    // Keeps libxml2 from printing diagnostics to stderr; parse() fetches the last error from the
    // context instead.
    static void silent(void*, const char*, ...) {}
};

bool XmlEventParser::parse(const uint8_t* data, size_t size) {
    // libxml2's global set-up is not safe to race from several threads' first parses.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // Clears what the previous document left, so the object can be reused and error() is blank
    // after a success.
    mError = Error{};
    mRefused = false;
    mStopped = false;

    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    // initialized stays 0: the SAX1 callbacks give names and attributes as written.
    sax.startElement = &XmlEventParserAccess::startElement;
    sax.endElement = &XmlEventParserAccess::endElement;
    sax.characters = &XmlEventParserAccess::characters;
    // Whitespace and CDATA take the same path as ordinary text, so onCharacters cannot tell them
    // apart.
    sax.ignorableWhitespace = &XmlEventParserAccess::characters;
    sax.cdataBlock = &XmlEventParserAccess::characters;
    sax.internalSubset = &XmlEventParserAccess::internalSubset;
    sax.externalSubset = &XmlEventParserAccess::externalSubset;
    sax.entityDecl = &XmlEventParserAccess::entityDecl;
    sax.resolveEntity = &XmlEventParserAccess::resolveEntity;
    sax.getEntity = &XmlEventParserAccess::getEntity;
    sax.getParameterEntity = &XmlEventParserAccess::getParameterEntity;
    sax.warning = &XmlEventParserAccess::silent;
    sax.error = &XmlEventParserAccess::silent;
    sax.fatalError = &XmlEventParserAccess::silent;

    // No first chunk is passed, so no callback can run before _private is set.
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!ctxt) {
        mError.code = XML_ERR_NO_MEMORY;
        mError.message = "out of memory";
        return false;
    }
    ctxt->_private = this;
    // Entity substitution only concerns the predefined entities here (a DOCTYPE is refused
    // before any declaration is read); without it libxml2 hands "&amp;" in attributes on as "&#38;".
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOENT);
    // The push parser may have replaced our handler copy's user data; make sure callbacks get the context.
    ctxt->userData = ctxt;
    // From here until it is cleared below, stop() has a parser to act on.
    mContext = ctxt;

    size_t pos = 0;
    // Slices of 1 MiB keep each length within the int that xmlParseChunk takes. A 2.5 MiB document
    // goes in as 1, 1 and 0.5 MiB, the last one carrying the terminate flag.
    const size_t kSlice = 1 << 20;
    int rc = 0;
    // The body runs once even for size 0, so libxml2 is told the document ended and can report it
    // as empty.
    do {
        size_t n = std::min(kSlice, size - pos);
        const bool last = pos + n >= size;
        rc = xmlParseChunk(ctxt, reinterpret_cast<const char*>(data) + pos, static_cast<int>(n), last ? 1 : 0);
        pos += n;
        // A halt from refuse() or stop() may leave rc at 0, so the context's own state is checked
        // too.
        if (rc != 0 || ctxt->disableSAX || ctxt->instate == XML_PARSER_EOF) break;
    } while (pos < size);
    // Input left over after a zero result means parsing was halted early, which must not count as
    // success.
    if (rc == 0 && pos < size) rc = -1;

    const bool ok = rc == 0 && ctxt->wellFormed && !mRefused && !mStopped;
    if (!ok) {
        // The flags come before libxml2's own error, since a deliberate halt should be reported by
        // its cause.
        if (mRefused) {
            mError.code = kErrorDoctypeRefused;
            mError.message = "document type declarations are not accepted";
        } else if (mStopped) {
            mError.code = kErrorStopped;
            mError.message = "stopped";
        } else {
            const xmlError* e = xmlCtxtGetLastError(ctxt);
            if (e && e->code != 0) {
                mError.code = e->code;
                mError.message = e->message ? e->message : "malformed document";
                while (!mError.message.empty() && mError.message.back() == '\n') mError.message.pop_back();
            } else {
                mError.code = XML_ERR_DOCUMENT_END;
                mError.message = "malformed document";
            }
        }
        // The position and the message are copied out while the context still exists; freeing it
        // below releases both.
        mError.line = ctxt->input ? ctxt->input->line : 0;
        mError.column = ctxt->input ? ctxt->input->col : 0;
    }
    mContext = nullptr;
    xmlFreeParserCtxt(ctxt);
    return ok;
}

// Does nothing outside a running parse(), when mContext is null. The flag makes parse() answer
// false even if the document was well formed so far.
void XmlEventParser::stop() {
    if (!mContext) return;
    mStopped = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(mContext));
}

}  // namespace core
