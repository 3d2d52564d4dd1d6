/*
 * Tests the expression evaluator through a table of cases and through focused fixture tests. Each
 * table case optionally runs a setup text, evaluates its text with Eval and compares the rendered
 * result: "=" and a number, plain text, or "#" and a status. It then evaluates an after-condition
 * that must give "=1". The other tests check several things: the string area depth is restored
 * around Condition, EvaluateForErrors and long statement lists; failures record their status, area
 * and detail; remembered texts follow precision changes and variables created later; deep nesting
 * gives a status; and hooks and a record field access serve underscore names and braced
 * references.
 */
#include "expr/evaluator.h"

#include <gtest/gtest.h>

#include <string>

#include "core/flags.h"
#include "core/string_tables.h"
#include "expr/scanner.h"
#include "tests/expr/expr_fixture.h"

namespace tessaly {
namespace {

// One evaluation: what is set before, the text, what it gives ("=" and the
// number, the text, or "#" and the status) and a condition that must hold
// afterwards.
struct Case {
  // Run before the text only when non-empty; it may hold several statements separated by ';', and
  // its outcome is not checked.
  const char* before;
  const char* text;
  const char* result;
  // Evaluated only when non-empty, as its own text after the main one, so it sees the variables
  // that text left; it uses == and && to test several of them at once.
  const char* after;
};

const Case kCases[] = {
    // Numbers, with 2 decimals unless said otherwise.
    {"", "10/3", "=3.33", ""},
    {"", "2/3", "=0.67", ""},
    {"", "-2/3", "=-0.67", ""},
    {"", "1/0", "=0", ""},
    {"", "100%16", "=16", ""},
    {"", "100\xF7" "16", "=84", ""},
    {"_PRECIS=3", "2.345!2", "=2.35", ""},
    {"_PRECIS=3", "2.3456!5", "=234.6", ""},  // more decimals: the value times 10^(n-3)
    {"_PRECIS=3", "-2.345!2", "=-2.35", ""},
    {"", "1234.5!-2", "=1200", ""},
    {"", "1+2*3", "=7", ""},
    {"", "(1+2)*3", "=9", ""},
    {"", "8-3-2", "=3", ""},
    {"", "6|1*2", "=14", ""},  // '|' binds tighter: (6|1)*2
    {"", "5|1", "=0", ""},     // integer parts sharing a bit
    {"", "5@2", "=7", ""},
    {"", "3&5", "=1", ""},
    {"", "1@@1", "=0", ""},
    {"", "1@@0", "=1", ""},
    {"", "0@@0", "=0", ""},
    {"", "655.36&&1", "=0", ""},  // && looks at the low 16 bits of the scaled value
    {"", "655.37&&1", "=1", ""},
    {"", "0||0.01", "=1", ""},
    {"", "2>1", "=1", ""},
    {"", "2<=1", "=0", ""},
    {"", "1.5*1.5", "=2.25", ""},
    {"", "0.05*0.1", "=0.01", ""},    // 0.005 rounds away from zero
    {"", "-0.05*0.1", "=-0.01", ""},
    {"", "1/0.03", "=33.33", ""},
    // Out of range a result saturates at the largest number of its sign.
    {"", "92233720368547758.07+0.01", "=92233720368547758.07", ""},
    {"", "-92233720368547758.07-1", "=-92233720368547758.07", ""},
    {"", "92233720368547758.07*2", "=92233720368547758.07", ""},
    {"", "-92233720368547758.07*2", "=-92233720368547758.07", ""},
    {"", "92233720368547758.07/0.01", "=92233720368547758.07", ""},
    {"", "92233720368547758.07*0.5", "=46116860184273879.04", ""},  // exact through 128 bits
    {"", "92233720368547758.07%200", "=92233720368547758.07", ""},
    {"", "1000000000000000%200", "=2000000000000000", ""},  // only the product is beyond 64 bits
    {"", "1!-30", "=0", ""},
    {"", "1!30", "=92233720368547758.07", ""},
    {"", "2*-3", "=-6", ""},  // a sign after an operator binds to its operand
    {"", "2--3", "=5", ""},
    {"", "1.005+0", "=1.01", ""},  // literals round to _PRECIS
    {"", "1;;2", "=2", ""},
    {"", "1,2", "=2", ""},
    {"", "1+(2;3)", "=4", ""},  // a group is a statement list
    {"", "", "=", ""},
    {"", ";", "=", ""},
    {"", "()", "=", ""},
    // Environment names.
    {"", ".datem", "=100", ""},
    {"", ".iscgi", "=16384", ""},
    {"", ".5", "=0.5", ""},
    {"", ".xyz", "=0", ""},
    // Texts.
    {"", "'ABC'+'D'", "ABCD", ""},
    {"", "\"a b\"", "a b", ""},
    {"", "'it''s'", "it''s", ""},  // one pair of quotes removed
    {"", "'ABC'-'D'", "#147", ""},
    {"", "'A'+1", "#128", ""},
    {"", "1+'A'", "#128", ""},
    {"", "'AB'<'ABC'", "=1", ""},
    {"", "'b'>'abc'", "=1", ""},
    {"", "'a'=='a'", "=1", ""},
    {"", "'a'<>'b'", "=1", ""},
    {"NAME$='John'", "NAME$=='jo*'", "=1", ""},
    {"NAME$='John'", "NAME$=='*OH*'", "=1", ""},
    {"NAME$='John'", "NAME$=='*x'", "=0", ""},
    {"NAME$='John'", "NAME$<>'jo*'", "=1", ""},  // no patterns for <>
    {"NAME$='John';_AUXSTAT=128", "NAME$=='jo*'", "=0", ""},
    {"", ".tab$", "\t", ""},
    {"", ".lf$+.pchr$", "\r\n\\", ""},
    {"", ".null$", "", ""},
    // Variables and assignments.
    {"", "A=1;B$='X'", "X", "A==1&&B$=='X'"},
    {"", "A=B=1", "=1", "A==1&&B==1"},
    {"", "A = B + 1", "=1", "A==1"},
    {"", "A=3.7", "=3.7", "A==4"},
    {"", "A#=3.7", "=3.7", "A#==3.7"},
    {"", "A=-1.5", "=-1.5", "A==-2"},
    {"", "A=70000", "=70000", "A==4464"},  // integers are 16-bit words
    {"", "X$", "", ""},
    {"", "N", "=0", ""},
    {"", "N#", "=0", ""},
    {"", "_PRECIS", "=2", ""},
    {"", "_DEVWID+_LB", "=208", ""},
    {"", "Total=1;TOTAL=2;Total", "=1", ""},
    {"", "X=(Y=2)*3", "=6", "X==6&&Y==2"},
    {"", "A$=1", "#128", ""},
    {"", "A=''", "#128", ""},
    {"", ".tab$='x'", "#147", ""},
    {"", "1=2", "#147", ""},
    {"", "(A)=1", "#147", ""},
    {"", "A+B=1", "#147", ""},
    {"_PRECIS=0", "A#=7/2", "=4", "A#==4"},
    {"_PRECIS=4", "1/3", "=0.3333", ""},
    // Damaged texts.
    {"", "A B", "#147", ""},
    {"", "(1+2", "#129", ""},
    {"", "1+2)", "#129", ""},
    {"", ")(", "#129", ""},
    {"", "1+", "#147", ""},
    {"", "'A'+", "#147", ""},
    {"", "A=", "#147", ""},
    {"", "1:2", "#147", ""},
    {"", "1=>2", "#147", ""},
    {"", "A(1)B", "#147", ""},
    {"", "A(1)(2)", "#149", ""},  // the call is evaluated before the bad operator
    {"", "'abc", "'ABC", ""},  // a quote never closed runs to the end
    // Calls with nothing behind them.
    {"", "CHK#(1;2)", "#147", ""},
    {"", "ARR(1)", "#149", ""},
    {"", "_FN(1)", "#149", ""},
    {"", "NAME{1}", "#161", ""},
    {"", "X=NAME{1}", "#161", "X==0"},
};

// Google Test builds a new fixture object for each Case, so one entry's setup does not carry over
// as fixture state into the next.
class EvaluatorCases : public ExprTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EvaluatorCases, GivesItsResult) {
  const Case& c = GetParam();
  // Testing the first character is how an empty setup string is skipped.
  if (*c.before) Run(c.before);
  // The detail the evaluator recorded is printed only when the comparison fails, to show which
  // part of the text it blamed.
  EXPECT_EQ(Eval(c.text), c.result) << "text: " << c.text << "\ndetail: " << GetDetail().str();
  if (*c.after) {
    // Anything other than the number 1 fails here, a status included, so a failing condition text
    // is reported the same way as a false one.
    EXPECT_EQ(Eval(c.after), "=1") << "after " << c.text << ": " << c.after;
  }
}

// ValuesIn makes one instance per kCases entry, indexed by its position in the table.
INSTANTIATE_TEST_SUITE_P(Table, EvaluatorCases, ::testing::ValuesIn(kCases));

using Evaluator = ExprTest;

TEST_F(Evaluator, ConditionReadsNumbersTextsAndStatuses) {
  struct {
    const char* text;
    // Expected code(): 1 or 0 for the truth value, or the failure status; empty or blank text
    // counts as true and a text value as false.
    int result;
  } cases[] = {
      {"", 1}, {"  ", 1}, {"0", 0}, {"'X'", 0}, {"2>1", 1}, {"0.01", 1}, {"1+", 147}, {"'A'+1", 128},
  };
  for (const auto& c : cases) {
    // The mark is compared before and after each call, so Condition must pop what it pushed even
    // when the text fails.
    int depth = Area().Mark();
    EXPECT_EQ(Condition(Slice(c.text)).code(), c.result) << c.text;
    EXPECT_EQ(Area().Mark(), depth) << c.text;
  }
}

TEST_F(Evaluator, EvaluateToTextAndForErrors) {
  Run("A#=1.5");
  {
    // The mark is held only while the texts returned below are read.
    AreaMark mark;
    EXPECT_EQ(EvaluateToText("A#*2").str(), "3");
    // 1.5/4 is 0.375, rounded away from zero at two decimals to 0.38.
    EXPECT_EQ(EvaluateToText("A#/4").str(), "0.38");
    EXPECT_EQ(EvaluateToText("'x'+'y'").str(), "xy");
    EXPECT_EQ(EvaluateToText("").str(), "");
    // A failure comes back as the status instead of a text.
    EXPECT_EQ(EvaluateToText("'A'+1").status().code(), 128);
  }
  int depth = Area().Mark();
  // EvaluateForErrors reports only the status, 0 on success, and must leave the area at the depth
  // it found.
  EXPECT_EQ(EvaluateForErrors("B=2;C$='z'").code(), 0);
  EXPECT_EQ(EvaluateForErrors("B=").code(), 147);
  EXPECT_EQ(Area().Mark(), depth);
  // Its assignments persist: B set above reads back as 2.
  EXPECT_EQ(Eval("B"), "=2");
}

TEST_F(Evaluator, FailureRecordsAreaAndAppendsTheStatement) {
  Run("X#=1");
  // Cleared so the detail checked below comes only from this failure.
  ClearDetail();
  // Y=1 runs, then adding text to the number X# fails with 128, so W=3 never runs.
  EXPECT_EQ(Eval("Y=1;Z$='A'+X#;W=3"), "#128");
  LastError last = GetLastError();
  EXPECT_EQ(last.code, 128);
  EXPECT_EQ(last.area, static_cast<uint16_t>(ErrorArea::kExpExec));
  // The failing statement runs to the end of the text; later ones did not run.
  EXPECT_NE(GetDetail().str().find("Z$='A'+X#;W=3"), std::string::npos) << GetDetail().str();
  // Y keeps the value from before the failure, and the never-assigned W reads as the default 0.
  EXPECT_EQ(Eval("Y"), "=1");
  EXPECT_EQ(Eval("W"), "=0");
}

TEST_F(Evaluator, SyntaxFailuresNameTheText) {
  EXPECT_EQ(Eval("(1+2"), "#129");
  // For an unclosed bracket the detail is the whole text.
  EXPECT_EQ(GetDetail().str(), "(1+2");
  EXPECT_EQ(Eval("A  B+1"), "#147");
  // For the stray name the detail is the rest of the text from just after A, the point where an
  // operator was expected.
  EXPECT_EQ(GetDetail().str(), "  B+1");
  // Remembered texts give the same status and detail again.
  ClearDetail();
  EXPECT_EQ(Eval("(1+2"), "#129");
  EXPECT_EQ(GetDetail().str(), "(1+2");
}

TEST_F(Evaluator, AssignmentFailureRecordsVariableArea) {
  EXPECT_EQ(Eval("A$=1"), "#128");
  // A type mismatch during assignment is recorded under the variable-assignment area instead of
  // expression execution.
  EXPECT_EQ(GetLastError().area, static_cast<uint16_t>(ErrorArea::kVarNameAssign));
}

TEST_F(Evaluator, PrecisionChangesAreSeenByRememberedLiterals) {
  // At the default precision of 2 the literal 1.234 is rounded to 1.23 when read.
  EXPECT_EQ(Eval("X#=1.234"), "=1.23");
  Run("_PRECIS=3");
  // The same text evaluated again must now give 1.234, so a literal rounded at the old precision
  // may not be reused.
  EXPECT_EQ(Eval("X#=1.234"), "=1.234");
  // The environment number is unaffected by the precision change.
  EXPECT_EQ(Eval(".datem"), "=100");
}

TEST_F(Evaluator, RememberedTextsFollowVariablesCreatedLater) {
  // An unknown numeric variable reads as 0, so this gives 0+1.
  EXPECT_EQ(Eval("LATER#+1"), "=1");
  Run("LATER#=5");
  EXPECT_EQ(Eval("LATER#+1"), "=6");
  // After ResetVariables, LATER# is unknown again and reads 0.
  ResetVariables();
  EXPECT_EQ(Eval("LATER#+1"), "=1");
  // OTHER is created first, so the variables are created in a different order than before; the
  // remembered text must still resolve LATER# to 7.
  Run("OTHER=2;LATER#=7");
  EXPECT_EQ(Eval("LATER#+1"), "=8");
  // Shows that at least one of the repeated texts was answered from the expression cache.
  EXPECT_GT(GetExpressionCacheStats().hits, 0u);
}

TEST_F(Evaluator, StatementValuesDoNotPileUpOnTheStringArea) {
  std::string text;
  // Each pair of statements builds a 30-character S$ and empties it again; over 1000 pairs that is
  // 30,000 bytes if each statement's value stayed on the area.
  for (int i = 0; i < 1000; ++i) text += "S$='" + std::string(30, 'x') + "'+S$;S$='';";
  text += "1";
  int depth = Area().Mark();
  size_t used = Area().bytes_in_use();
  EXPECT_EQ(Eval(text), "=1");
  EXPECT_EQ(Area().Mark(), depth);
  // The bytes in use must match as well as the mark depth, so no statement value is left behind.
  EXPECT_EQ(Area().bytes_in_use(), used);
}

TEST_F(Evaluator, TooLongTextsFailWithAStatus) {
  // T$ is 40000 characters long; joining it to itself must give status 146 instead of an
  // 80000-character result.
  Run("T$='" + std::string(40000, 'a') + "'");
  EXPECT_EQ(Eval("T$+T$"), "#146");
}

TEST_F(Evaluator, DeepOrLongTextsGiveAStatusNotAStackOverflow) {
  // 32000 nested brackets must end with depth status 155, not a stack overflow.
  std::string deep(32000, '(');
  deep += "1";
  deep += std::string(32000, ')');
  EXPECT_EQ(Eval(deep), "#155");
  // IsText must cope with the same depth and answer 0.
  EXPECT_EQ(IsText(Slice::Of(deep)), 0);

  // More than a slice can hold is refused before scanning.
  std::string huge(100000, '(');
  huge += "1" + std::string(100000, ')');
  // This text has 200001 characters and is given to Evaluate directly, which answers 146.
  EXPECT_EQ(Evaluate(Slice::Of(huge)).code(), 146);

  const int bound = 5;
  // A one-dimension integer array with bound 5, so A( is read as an element access; without it the
  // call would fail with 149 as in the table.
  ASSERT_EQ(DeclareArray("A", kIntegerVariable, 0, &bound, 1).code(), 0);
  std::string calls;
  for (int i = 0; i < 10000; ++i) calls += "A(";
  calls += "1" + std::string(10000, ')');
  // 10000 nested element accesses also reach the depth limit.
  EXPECT_EQ(Eval(calls), "#155");

  std::string assignments;
  for (int i = 0; i < 20000; ++i) assignments += "A=";
  assignments += "1";
  // A chain of 20000 assignments is nested too and gives 155.
  EXPECT_EQ(Eval(assignments), "#155");

  std::string signs = "2" + std::string(30000, '*') + "3";
  // This long run of operators must finish with a value, 0, and not with a depth or syntax status.
  EXPECT_EQ(Eval(signs), "=0");

  std::string flat = "0";
  while (flat.size() < 64000) flat += "+1";
  // The flat sum grows by two characters per "+1", so (size-1)/2 is the number of terms; for
  // example "0+1+1" has size 5 and sum 2. A long flat chain must not reach the depth limit.
  EXPECT_EQ(Eval(flat), "=" + std::to_string((flat.size() - 1) / 2));
}

TEST_F(Evaluator, ScreenFieldHookAnswersUnderscoreNames) {
  // Static so that the lambda, which captures nothing, can still write it.
  static std::string stored;
  RegisterHook(kHookScreenField, [](int request, Slice name, void* object) -> Slice {
    // Names the hook rejects fall back to ordinary variables, as _OTHER and _PRECIS show below.
    if (name.view() != "_FLD$" && name.view() != "_QTY") return Slice::Error(Status::kBadInputData);
    // On assignment the object is the VariableValue; a text is stored as it is, and a number is
    // stored formatted with 2 decimals.
    if (request == kScreenFieldAssign) {
      auto* value = static_cast<VariableValue*>(object);
      stored = value->kind == kTextValue ? value->value.str()
                                         : FormatNumber(NumberOf(value->value), 2).str();
      return Slice("");
    }
    // Reads get text: "3.6" for _QTY and "screen" for _FLD$.
    return name.view() == "_QTY" ? Slice("3.6") : Slice("screen");
  });
  EXPECT_EQ(Eval("_FLD$+'!'"), "screen!");
  // 3.6 read as an integer is 4, and 4*2 gives 8.
  EXPECT_EQ(Eval("_QTY*2"), "=8");  // an integer name reads the integer
  EXPECT_EQ(Eval("_FLD$='new'"), "new");
  EXPECT_EQ(stored, "new");
  EXPECT_EQ(Eval("_QTY=2.5"), "=2.5");
  EXPECT_EQ(stored, "2.5");
  // Other '_' names are ordinary variables.
  EXPECT_EQ(Eval("_OTHER=4;_OTHER"), "=4");
  EXPECT_EQ(Eval("_PRECIS"), "=2");
}

TEST_F(Evaluator, ApplicationFunctionHookTakesUnderscoreCalls) {
  RegisterHook(kHookFunction, [](int request, Slice text, void* object) -> Slice {
    auto* call = static_cast<FunctionCall*>(object);
    if (call->name().view() != "_TWICE") return Slice::Error(Status::kBadInputData);
    // _TWICE(1)=5 arrives as an assignment request; an empty slice accepts it, and the expression
    // gives the assigned 5.
    if (request == kScreenFieldAssign) return Slice("");
    // Evaluate(1) evaluates the first argument, leaving it on top of the area, and reports its
    // kind; a text argument ends as 128.
    if (call->Evaluate(1) != kNumberValue) return Slice::Error(Status::kTypeMismatch);
    int64_t n = NumberOf(Area().Top());
    (void)text;
    return FormatNumber(n * 2, 2);
  });
  EXPECT_EQ(Eval("_TWICE(1.25)+1"), "=4");  // integer name: 2.5 reads 3
  EXPECT_EQ(Eval("_TWICE('x')"), "#128");
  // An underscore call the hook rejects ends as 149, the same status as a call with nothing behind
  // it.
  EXPECT_EQ(Eval("_NONE(1)"), "#149");
  EXPECT_EQ(Eval("_TWICE(1)=5"), "=5");
}

// A record field access that knows two fields of file 1.
class TwoFields final : public RecordFieldAccess {
 public:
  // Type letter per reference: 'A' makes NAME{1} a text for IsText and 'N' makes QTY{1} a number;
  // 0 marks an unknown reference.
  char FieldType(Slice reference) override {
    if (reference.view() == "NAME{1}") return 'A';
    if (reference.view() == "QTY{1}") return 'N';
    return 0;
  }
  // Pushes the stored text onto the area and returns 1, or 145 if the push fails; an unknown
  // reference records itself as the detail.
  Status Read(Slice reference) override {
    if (reference.view() == "NAME{1}") return Area().Push(Slice::Of(name)).ok() ? 1 : 145;
    if (reference.view() == "QTY{1}") return Area().Push(Slice::Of(qty)).ok() ? 1 : 145;
    return SetDetail(Status::kFileOutBound, reference);
  }
  // Keeps exactly the text the evaluator hands over, so the tests can read back how a value was
  // formatted.
  Status Write(Slice reference, Slice text) override {
    if (reference.view() == "NAME{1}") name = text.str();
    else if (reference.view() == "QTY{1}") qty = text.str();
    else return Status::kFileOutBound;
    return Status::kOk;
  }
  std::string name = "Ana";
  std::string qty = "12.50";
};

TEST_F(Evaluator, RecordFieldsGoThroughTheInstalledAccess) {
  TwoFields fields;
  SetRecordFieldAccess(&fields);
  EXPECT_EQ(Eval("NAME{1}+'!'"), "Ana!");
  EXPECT_EQ(Eval("QTY{1}*2"), "=25");  // a numeric field given as text counts as a number
  // 3.456 is rounded to two decimals, and 3.46 is both the value and the text written to the
  // field.
  EXPECT_EQ(Eval("QTY{1}=3.456"), "=3.46");
  EXPECT_EQ(fields.qty, "3.46");
  EXPECT_EQ(Eval("NAME{1}='Eva'"), "Eva");
  EXPECT_EQ(fields.name, "Eva");
  // A reference TwoFields does not know gives 161, the same status as when no access is installed.
  EXPECT_EQ(Eval("X{9}"), "#161");
  EXPECT_EQ(IsText("NAME{1}"), 1);
  EXPECT_EQ(IsText("QTY{1}"), 0);
  // Uninstalled so later tests never reach this stack object.
  SetRecordFieldAccess(nullptr);
}

}  // namespace
}  // namespace tessaly
