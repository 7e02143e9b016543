/*
 * Checks how messages gather parts and how ComposeMessageText joins them. Each test builds parts
 * or messages through the public calls and compares plain UTF-16 strings, so joins and spacing are
 * checked exactly. Composing reads the display text of the parts anew, which matters for parts
 * whose text comes from a provider: the expected values there depend on how many reads came
 * before. The remaining tests cover the severity tables, message lists and the activation callback
 * of a part.
 */
#include "keel/text/values/composite_message.h"

#include <string>

#include "gtest/gtest.h"

namespace keel {
namespace {

// Copies into a std::u16string so that EXPECT_EQ compares characters, not pointers; the copy stops
// at the first zero unit.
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
  // Both references count the same object, so a caller may chain AddPart calls without making a
  // second message.
  EXPECT_EQ(again.Get(), message.Get());
  EXPECT_EQ(message->Parts().Count(), 2);
}

TEST(CompositeMessageTest, ComposeJoinsThePartsAndRepeatsNoSeverity) {
  const CompositeMessageRef message =
      CompositeMessage::Create(1, LocalizedText::FromStringCopy(WideString(u"disk full")));
  message->AddPart(MessagePartRef::Own(new NamedMessagePart(WideString(u"on /data"), LocalizedText())));
  // The leading severity part matches the message's severity 1 and is skipped, so "disk full"
  // starts the result and "on /data" is joined to it with the one space of the pattern.
  EXPECT_EQ(Text(ComposeMessageText(*message)), u"disk full on /data");
  // A severity part further on is a part like any other.
  message->AddPart(MessagePartRef::Own(new SeverityMessagePart(3)));
  // Only part 0 is compared with the message's severity. This one is at index 3, so its own text
  // is appended even though the message is an error.
  EXPECT_EQ(Text(ComposeMessageText(*message)), u"disk full on /data Warning");
  // Without text parts nothing is said beyond the severity, which its part already shows.
  EXPECT_EQ(Text(ComposeMessageText(*CompositeMessage::Create(3, LocalizedText()))), u"");
  EXPECT_EQ(Text(GetMessageSeverityText(9)), u"");
  EXPECT_EQ(Text(GetMessageSeverityText(0)), u"Critical error");
}

TEST(CompositeMessageTest, NameProviderCallbackAndStringParts) {
  // Counts the provider's calls. The lambda holds it by reference, so it must outlive every read
  // of the dynamic part.
  int32 calls = 0;
  TextOrProvider counted{LocalizedText::FromStringCopy(WideString(u"v0")), 1,
                         Callback<LocalizedText()>::BindLambda(BoundFunction<LocalizedText()>([&calls] {
                           WideString text(u"v");
                           text.AppendInt(++calls);
                           return LocalizedText::FromStringCopy(text);
                         }))};
  const MessagePartRef dynamic = MessagePartRef::Own(new DynamicTextMessagePart(counted));
  // Resolved in place when the part is made, and again at every read.
  EXPECT_EQ(Text(counted.text), u"v1");
  EXPECT_EQ(Text(dynamic->GetDisplayText()), u"v2");

  const CompositeMessageRef message =
      CompositeMessage::Create(1, LocalizedText::FromStringCopy(WideString(u"missing")));
  message->AddPart(MessagePartRef::Own(new NameMessagePart(NameValue::FromText(u"Texture_3"))));
  message->AddPart(dynamic);
  // Composing reads each part after the severity once. The provider has run twice by now, so the
  // two calls give v3 and v4; an extra read anywhere above would shift these numbers.
  EXPECT_EQ(Text(ComposeMessageText(*message)), u"missing Texture_3 v3");
  EXPECT_EQ(Text(ComposeMessageText(*message)), u"missing Texture_3 v4");
  EXPECT_TRUE(message->Parts()[2]->GetDisplayText().IsFromPlainString());

  // Without a provider the text stays as it is.
  TextOrProvider fixed{LocalizedText::FromStringCopy(WideString(u"fixed")), 0, {}};
  EXPECT_EQ(Text(DynamicTextMessagePart(fixed).GetDisplayText()), u"fixed");

  const Callback<void()> retry = Callback<void()>::BindLambda(BoundFunction<void()>([] {}));
  const CallbackMessagePart button(LocalizedText::FromStringCopy(WideString(u"Retry")),
                                   LocalizedText::FromStringCopy(WideString(u"again")), retry, 1);
  EXPECT_EQ(Text(button.GetDisplayText()), u"Retry");
  EXPECT_TRUE(button.GetCallback().IsBound());
  // Equal handles show that the part holds the same binding that was passed in, not a new one.
  EXPECT_EQ(button.GetCallback().GetHandle(), retry.GetHandle());
  // The button's own callback is kept apart from the activation callback, which is still unset
  // here.
  EXPECT_FALSE(button.HasActivation());
  EXPECT_EQ(Text(button.GetSecondText()), u"again");
  EXPECT_EQ(button.GetFlag(), 1);

  const StringMessagePart carried(WideString(u"payload"));
  // The string is carried along but not shown: it is reached through String(), while the display
  // text stays empty.
  EXPECT_TRUE(carried.GetDisplayText().IsEmpty());
  EXPECT_EQ(std::u16string(carried.String().Chars()), u"payload");
}

TEST(CompositeMessageTest, SeverityStylesTextsAndMessageLists) {
  // Severities 0 to 3 are halved to pick a style, so 0 and 1 share the first and 2 and 3 the
  // second; 4 has the third, and values outside 0 to 4 give the empty name.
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
  // An empty text still adds a message, one with only its severity part, so the count below is 2.
  const CompositeMessageRef warning = list.AddWarning(LocalizedText());
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Messages()[0].Get(), info.Get());
  EXPECT_EQ(info->Severity(), kMessageSeverityInfo);
  EXPECT_EQ(warning->Severity(), kMessageSeverityWarning);
}

// Exists only to be bound with a payload; the tests look at what Activate returns, not at what
// runs.
void CountActivation(WideString payload) { (void)payload; }

TEST(CompositeMessageTest, SetActivationCallbackReplacesOrUnbindsIt) {
  const MessagePartRef part = MessagePartRef::Own(new TextMessagePart(LocalizedText()));
  EXPECT_FALSE(part->HasActivation());
  EXPECT_EQ(part->SetActivationCallback(BindTextCallback(&CountActivation, WideString(u"x"))).Get(), part.Get());
  EXPECT_TRUE(part->HasActivation());
  EXPECT_TRUE(part->Activate());
  // Setting an unbound callback is how an activation is removed; Activate then returns false
  // instead of calling anything.
  EXPECT_EQ(part->SetActivationCallback(Callback<void()>()).Get(), part.Get());
  EXPECT_FALSE(part->HasActivation());
  EXPECT_FALSE(part->Activate());
}

}  // namespace
}  // namespace keel
