/*
 * Checks the request, response and error types shared over XPC against exact documents and
 * strings. A table-driven suite feeds every document to both the prepare and the enhance request
 * decoders, so one case shows where their rules part; single tests then fix the encoded bytes, the
 * order of fields, the escaping of '/', and how a field that is not UTF-8 is reported. The last
 * tests pin the error domain, codes and fixed descriptions.
 */
#include <gtest/gtest.h>

#include "Shared/TessivoRefineInferenceError.h"
#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCError.h"

namespace {

constexpr const char* id = "6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F";

// One document and whether each decoder should accept it; `name` becomes the test's name, so it
// must be unique and made of letters and digits only.
struct DecodeCase {
  const char* name;
  // std::nullopt stands for no document at all, apart from an empty one.
  std::optional<std::string> document;
  bool prepareDecodes;
  bool enhanceDecodes;
};

class RequestDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(RequestDecoding, AcceptsOnlyTheRecord) {
  const auto& c = GetParam();
  EXPECT_EQ(TessivoRefinePrepareRequest::decode(c.document).has_value(), c.prepareDecodes);
  EXPECT_EQ(TessivoRefineEnhanceRequest::decode(c.document).has_value(), c.enhanceDecodes);
}

// Taken together, the cases show that keys are matched exactly but in any order and extra keys are
// ignored, and that empty strings are accepted while a missing or null systemPrompt is not.
// requestID must be a hyphenated UUID string in either case, without braces. Only strict JSON
// holding one object and nothing after it decodes. A transcript that is not a string fails only
// the enhance decoder, which needs it.
INSTANTIATE_TEST_SUITE_P(
    Documents, RequestDecoding,
    testing::Values(
        DecodeCase{"Enhance", R"({"requestID":"6f1c2a9e-0b3d-4c5e-8f70-1a2b3c4d5e6f","modelDirectoryPath":"/m","systemPrompt":"s","transcript":"t"})", true, true},
        DecodeCase{"Prepare", R"({"requestID":"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F","modelDirectoryPath":"/m","systemPrompt":"s"})", true, false},
        DecodeCase{"KeysInAnyOrderWithExtras", R"({"x":[1],"transcript":"","systemPrompt":"","extra":null,"modelDirectoryPath":"","requestID":"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F"})", true, true},
        DecodeCase{"MissingSystemPrompt", R"({"requestID":"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F","modelDirectoryPath":"/m","transcript":"t"})", false, false},
        DecodeCase{"NullSystemPrompt", R"({"requestID":"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F","modelDirectoryPath":"/m","systemPrompt":null,"transcript":"t"})", false, false},
        DecodeCase{"NumberRequestID", R"({"requestID":7,"modelDirectoryPath":"/m","systemPrompt":"s","transcript":"t"})", false, false},
        DecodeCase{"RequestIDNotUUID", R"({"requestID":"6F1C2A9E0B3D4C5E8F701A2B3C4D5E6F","modelDirectoryPath":"/m","systemPrompt":"s","transcript":"t"})", false, false},
        DecodeCase{"RequestIDWithBraces", R"({"requestID":"{6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F}","modelDirectoryPath":"/m","systemPrompt":"s"})", false, false},
        DecodeCase{"KeyInOtherCase", R"({"requestid":"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F","modelDirectoryPath":"/m","systemPrompt":"s"})", false, false},
        DecodeCase{"TranscriptArray", R"({"requestID":"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F","modelDirectoryPath":"/m","systemPrompt":"s","transcript":["t"]})", true, false},
        DecodeCase{"TopLevelArray", R"([{"requestID":"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F"}])", false, false},
        DecodeCase{"TrailingGarbage", R"({"requestID":"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F","modelDirectoryPath":"/m","systemPrompt":"s"} x)", false, false},
        DecodeCase{"JsonFiveComment", "{/*c*/\"requestID\":\"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F\",\"modelDirectoryPath\":\"/m\",\"systemPrompt\":\"s\"}", false, false},
        DecodeCase{"InvalidUtf8", "{\"requestID\":\"6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F\",\"modelDirectoryPath\":\"\xff\",\"systemPrompt\":\"s\"}", false, false},
        DecodeCase{"Empty", std::string(), false, false},
        DecodeCase{"Absent", std::nullopt, false, false}),
    [](const testing::TestParamInfo<DecodeCase>& param) { return std::string(param.param.name); });

// The id is decoded from lower case yet written in upper case, and the decoded requestID compares
// equal, so the parsed Uuid does not keep the case.
TEST(EnhanceResponse, WritesUpperCaseIdAndUntrimmedOutputWithEscapedSlash) {
  auto request = TessivoRefineEnhanceRequest::decode(
      std::string(R"({"requestID":"6f1c2a9e-0b3d-4c5e-8f70-1a2b3c4d5e6f","modelDirectoryPath":"/m","systemPrompt":"s","transcript":"t"})"));
  ASSERT_TRUE(request);
  TessivoRefineEnhanceResponse response{request->requestID, " a/b\n"};
  auto encoded = response.encode();
  // The leading space and trailing newline survive, and '/' is written as "\/"; decoding turns it
  // back into '/'.
  EXPECT_EQ(encoded, std::string(R"({"requestID":")") + id + R"(","output":" a\/b\n"})");
  auto decoded = TessivoRefineEnhanceResponse::decode(encoded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->output, " a/b\n");
  EXPECT_EQ(decoded->requestID, request->requestID);
}

TEST(EnhanceResponse, OutputThatIsNotUtf8FailsToEncode) {
  // "\xe2\x82" is a three-byte UTF-8 sequence cut short after two bytes.
  TessivoRefineEnhanceResponse response{*Foundation::Uuid::parse(id), "\xe2\x82"};
  EXPECT_THROW(response.encode(), TessivoRefineEncodingError);
}

// When several fields are bad, the one named is the first in encoding order: in the second case
// systemPrompt is reported before transcript.
TEST(Requests, AnEncodingErrorNamesTheFirstFieldThatIsNotUtf8) {
  auto uuid = *Foundation::Uuid::parse(id);
  std::vector<std::pair<TessivoRefineEnhanceRequest, std::string>> cases = {
      {{uuid, "/m", "p", "t\xff"}, "transcript"},
      {{uuid, "/m", "p\xc3", "t\xff"}, "systemPrompt"},
      {{uuid, "/\x80", "p", "t"}, "modelDirectoryPath"},
  };
  for (const auto& [request, field] : cases) {
    try {
      request.encode();
      // Reached only when encode() returns instead of throwing.
      ADD_FAILURE() << field << " was encoded";
    } catch (const TessivoRefineEncodingError& error) {
      EXPECT_EQ(error.field(), field);
    }
  }
}

TEST(Requests, EncodeInFieldOrderAndDecodeBack) {
  TessivoRefineEnhanceRequest request{*Foundation::Uuid::parse(id), "/m", "p", "t"};
  EXPECT_EQ(request.encode(), std::string(R"({"requestID":")") + id +
                                  R"(","modelDirectoryPath":"\/m","systemPrompt":"p","transcript":"t"})");
  // The prepare decoder reads an enhance request's encoding, ignoring its transcript, and undoes
  // the "\/" escape in the path.
  auto prepare = TessivoRefinePrepareRequest::decode(request.encode());
  ASSERT_TRUE(prepare);
  EXPECT_EQ(prepare->modelDirectoryPath, "/m");
}

TEST(XPCError, CarriesDomainCodeAndExactlyOneDescription) {
  auto error = makeTessivoRefineXPCError(TessivoRefineXPCErrorCode::shuttingDown, std::string(tessivoRefineShuttingDownText));
  EXPECT_EQ(error.domain, tessivoRefineServiceIdentifier);
  EXPECT_TRUE(error.domain.ends_with(".ZOREROVovuv.RefineXPC"));
  // Besides the code of shuttingDown, the raw values of two more enumerators are pinned below.
  EXPECT_EQ(error.code, 4);
  ASSERT_EQ(error.userInfo.size(), 1u);
  EXPECT_EQ(error.userInfo[0].first, XPC::localizedDescriptionKey);
  EXPECT_EQ(error.localizedDescription(), "ZOREROVovuv Refine is shutting down.");
  EXPECT_EQ(static_cast<int>(TessivoRefineXPCErrorCode::invalidRequest), 1);
  EXPECT_EQ(static_cast<int>(TessivoRefineXPCErrorCode::operationFailed), 2);
}

TEST(InferenceError, DescriptionsAreFixedAndEqualityGoesByCase) {
  TessivoRefineInferenceError notLoaded(TessivoRefineInferenceError::modelNotLoaded);
  TessivoRefineInferenceError empty(TessivoRefineInferenceError::emptyOutput);
  EXPECT_STREQ(notLoaded.what(), "ZOREROVovuv Refine could not load the selected model.");
  EXPECT_STREQ(empty.what(), "ZOREROVovuv Refine returned an empty response.");
  // Equality compares only the case: two errors built separately from modelNotLoaded are equal.
  EXPECT_EQ(notLoaded, TessivoRefineInferenceError(TessivoRefineInferenceError::modelNotLoaded));
  EXPECT_NE(notLoaded, empty);
}

}  // namespace
