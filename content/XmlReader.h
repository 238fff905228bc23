// The XML reader: a small subset of XML (one fixed prolog, elements, quoted attributes, plain
// text) read from a memory stream into a tree of elements.
#pragma once

#include "MemoryStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Elements nested deeper than this make the document fail like a malformed one, so that no
// document can exhaust the stack.
inline constexpr std::int32_t MaxXMLDepth = 1000;

class TXMLTag {
public:
    TXMLTag() = default;
    ~TXMLTag();
    TXMLTag(const TXMLTag&) = delete;
    TXMLTag& operator=(const TXMLTag&) = delete;

    std::string Name;
    bool EmptyTag = true; // written as an empty-element tag; false once ">" ended the start tag
    bool HasText = false; // Text is not empty
    std::string Text;     // trimmed text of an element without children
    std::int32_t AttrCount = 0;         // length of AttrNames and AttrValues
    std::vector<std::string> AttrNames; // in document order; a name may occur twice
    std::vector<std::string> AttrValues;
    std::int32_t ChildCount = 0;                    // length of Children
    std::vector<std::unique_ptr<TXMLTag>> Children; // in document order, none null

    // The two keep the counts in step with the arrays.
    void AddAttribute(const std::string& name, const std::string& value);
    void AddChild(std::unique_ptr<TXMLTag> child); // a null child is not added
    // Value of the first attribute named exactly name; empty when there is none.
    std::string GetAttribute(const std::string& name) const;
    // GetAttribute converted by StrToInt; raises EConvertError for anything but an integer.
    std::int32_t GetAttributeInt(const std::string& name) const;
};

class TXMLFile {
public:
    std::unique_ptr<TXMLTag> Root; // null until a document was read
    std::string Error;             // the rule a refused document breaks; empty after success
    std::int32_t ErrorLine = 0;    // where it breaks it: line and byte column, both from 1
    std::int32_t ErrorColumn = 0;

    // Reads a document from the stream's position; true when it yielded a root element.
    bool LoadFromStream(TMemoryStream& stream, TProgressProc progress = nullptr);
};
