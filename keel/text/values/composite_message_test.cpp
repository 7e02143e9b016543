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

TEST(CompositeMessageTest, SeverityStylesTextsAndMessageLists) {
  EXPECT_EQ(GetMessageSeverityStyle(1), GetMessageSeverityStyle(0));
  EXPECT_EQ(GetMessageSeverityStyle(3), GetMessageSeverityStyle(2));
  EXPECT_NE(GetMessageSeverityStyle(1), GetMessageSeverityStyle(2));
  EXPECT_NE(GetMessageSeverityStyle(4), GetMessageSeverityStyle(3));
  EXPECT_TRUE(GetMessageSeverityStyle(5).IsNone());
  EXPECT_TRUE(GetMessageSeverityStyle(-1).IsNone());
  EXPECT_TRUE(GetMessageSeverityText(7).IsEmpty());
  EXPECT_EQ(Text(GetMessageSeverityText(3)), u"Warning");
  // The severity texts are keyed texts: the same text object every time.
  EXPECT_TRUE(GetMessageSeverityText(0).IdenticalTo(GetMessageSeverityText(0)));

  MessageList list;
  const CompositeMessageRef info = list.AddInfo(LocalizedText::FromStringCopy(WideString(u"saved")));
  const CompositeMessageRef warning = list.AddWarning(LocalizedText());
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Messages()[0].Get(), info.Get());
  EXPECT_EQ(info->Severity(), kMessageSeverityInfo);
  EXPECT_EQ(warning->Severity(), kMessageSeverityWarning);
}

void CountActivation(WideString payload) { (void)payload; }

TEST(CompositeMessageTest, SetActivationCallbackReplacesOrUnbindsIt) {
  const MessagePartRef part = MessagePartRef::Own(new TextMessagePart(LocalizedText()));
  EXPECT_FALSE(part->HasActivation());
  EXPECT_EQ(part->SetActivationCallback(BindTextCallback(&CountActivation, WideString(u"x"))).Get(), part.Get());
  EXPECT_TRUE(part->HasActivation());
  EXPECT_TRUE(part->Activate());
  EXPECT_EQ(part->SetActivationCallback(Callback<void()>()).Get(), part.Get());
  EXPECT_FALSE(part->HasActivation());
  EXPECT_FALSE(part->Activate());
}

}  // namespace
}  // namespace keel
