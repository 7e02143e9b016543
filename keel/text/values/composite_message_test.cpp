#include "keel/text/values/composite_message.h"

#include <string>

#include "gtest/gtest.h"

namespace keel {
namespace {

std::u16string Text(const LocalizedText& text) { return text.ToString().Chars(); }

TEST(CompositeMessageTest, CreateAddsTheSeverityPartAndATextPartWhenThereIsText) {
  const CompositeMessageRef empty = CompositeMessage::Create(3, LocalizedText());
  ASSERT_EQ(empty->Parts().Count(), 1);
  EXPECT_EQ(empty->Parts()[0]->GetKind(), MessagePart::kSeverityKind);
  const CompositeMessageRef full =
      CompositeMessage::Create(1, LocalizedText::FromStringCopy(WideString(u"disk full")));
  ASSERT_EQ(full->Parts().Count(), 2);
  EXPECT_EQ(full->Parts()[1]->GetKind(), MessagePart::kTextKind);
  EXPECT_EQ(full->Severity(), 1);
}

TEST(CompositeMessageTest, AddPartReturnsTheSameMessage) {
  const CompositeMessageRef message = CompositeMessage::Create(4, LocalizedText());
  const CompositeMessageRef again = message->AddPart(
      MessagePartRef::Own(new TextMessagePart(LocalizedText::FromStringCopy(WideString(u"x")))));
  EXPECT_EQ(again.Get(), message.Get());
  EXPECT_EQ(message->Parts().Count(), 2);
}

TEST(CompositeMessageTest, ComposeJoinsThePartsAndRepeatsNoSeverity) {
  const CompositeMessageRef message =
      CompositeMessage::Create(1, LocalizedText::FromStringCopy(WideString(u"disk full")));
  message->AddPart(MessagePartRef::Own(new NamedMessagePart(WideString(u"on /data"), LocalizedText())));
  EXPECT_EQ(Text(ComposeMessageText(*message)), u"disk full on /data");
  // A severity part further on is a part like any other.
  message->AddPart(MessagePartRef::Own(new SeverityMessagePart(3)));
  EXPECT_EQ(Text(ComposeMessageText(*message)), u"disk full on /data Warning");
  // Without text parts nothing is said beyond the severity, which its part already shows.
  EXPECT_EQ(Text(ComposeMessageText(*CompositeMessage::Create(3, LocalizedText()))), u"");
  EXPECT_EQ(Text(GetMessageSeverityText(9)), u"");
  EXPECT_EQ(Text(GetMessageSeverityText(0)), u"Critical error");
}

}  // namespace
}  // namespace keel
