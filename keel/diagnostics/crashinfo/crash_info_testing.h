// Test support for the crash information: a fresh state and report directories per test, and
// reports read back through libxml2, so that every report a test writes is parsed as XML.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/diagnostics/crashinfo/crash_info_report.h"
#include "keel/diagnostics/crashinfo/internal/crash_info_state.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {

// UTF-8 of a UTF-16 text (test texts).
inline std::string Utf8Of(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32 c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A parsed report: null doc when the bytes are not a well-formed document.
class ParsedReport {
 public:
  explicit ParsedReport(const std::string& bytes) {
    doc_ = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "report.xml", "UTF-8",
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  }
  ~ParsedReport() {
    if (doc_ != nullptr) xmlFreeDoc(doc_);
  }
  ParsedReport(const ParsedReport&) = delete;
  ParsedReport& operator=(const ParsedReport&) = delete;

  bool Ok() const { return doc_ != nullptr && xmlDocGetRootElement(doc_) != nullptr; }
  xmlNode* Root() const { return xmlDocGetRootElement(doc_); }

  // The element children of node (the root when null), by name.
  static std::vector<std::string> ChildNames(xmlNode* node) {
    std::vector<std::string> names;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->type == XML_ELEMENT_NODE) names.emplace_back(reinterpret_cast<const char*>(child->name));
    }
    return names;
  }
  // The first element of that name anywhere below node, or null.
  static xmlNode* Find(xmlNode* node, const std::string& name) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      if (name == reinterpret_cast<const char*>(child->name)) return child;
      if (xmlNode* below = Find(child, name)) return below;
    }
    return nullptr;
  }
  // The text of the first element of that name; "<missing>" when there is none.
  std::string Text(const std::string& name) const {
    xmlNode* node = Find(Root(), name);
    if (node == nullptr) return "<missing>";
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
  }

 private:
  xmlDocPtr doc_ = nullptr;
};

// Every test starts from records as at load, with the reports' directories in its own scratch
// directory.
class CrashInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCrashInfoState();
    setenv("XDG_STATE_HOME", scratch_.Path("state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", scratch_.Path("run").c_str(), 1);
    GetCrashInfoProperties().platformNumber = 4242;
    GetCrashInfoProperties().platformFlagA = 1;
  }
  void TearDown() override { ResetCrashInfoState(); }

  std::string ReportDirectory() const { return scratch_.Path("state/keel/crashinfo"); }
  std::string RuntimeReportPath() const { return ReportDirectory() + "/crashinfo-4242.xml"; }
  std::string ReadRuntimeReport() const { return scratch_.Read("state/keel/crashinfo/crashinfo-4242.xml"); }

  // Writes the runtime report now and reads it back.
  std::string RefreshAndRead() {
    SetRuntimeReportSwitch(1);
    CrashInfoRefresh();
    return ReadRuntimeReport();
  }

  ScratchDirectory scratch_;
};

}  // namespace keel
