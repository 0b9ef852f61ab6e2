// What the ClickHouse store reads and writes without a server (tests/publish/clickhouse_test.py
// runs it against real ones): its URLs, the server's TabSeparated answers, and the loader's
// account of the lines a failing store did not take.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/publish/synthetic_log.h"
#include "tools/publish/clickhouse_http.h"
#include "tools/publish/clickhouse_store.h"
#include "tools/publish/report_load.h"

namespace {

TEST(ClickHouseUrl, ReadsItsPartsAndShowsNoSecret) {
    // The parts as "userinfo|host|port|path|settings|shown"; "" for an address refused.
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:8123", "|127.0.0.1|8123|/||http://127.0.0.1:8123/"},
        {"https://loader:s3cret@ch.example/?database=stats&password=x",
         "loader:s3cret|ch.example||/|database=stats&password=x|https://ch.example/"},
        {"http://[::1]:8123/", "|[::1]|8123|/||http://[::1]:8123/"},
        {"http://a@b@h:1/p?x", "a@b|h|1|/p|x|http://h:1/p"},
        {"ftp://h/", ""},
        {"http://", ""},
        {"http://h:80x/", ""},
        {"h:8123", ""},
    };
    for (const auto& [text, parts] : cases) {
        ClickHouseUrl url;
        ASSERT_EQ(ParseClickHouseUrl(text, url), !parts.empty()) << text;
        if (parts.empty())
            continue;
        EXPECT_EQ(url.userinfo + "|" + url.host + "|" + url.port + "|" + url.path + "|" +
                      url.settings + "|" + url.Shown(),
                  parts);
        EXPECT_EQ(url.Full().find("://"), url.scheme.size()) << text;
    }
}

TEST(ClickHouseStore, TabSeparatedAnswersReadAsTheServerWroteThem) {
    // As the server writes a row: tab, line feed, backslash and NUL escaped, the rest raw.
    const std::string answer =
        "a\\0b\"c\\\\d\x7f\\'e\t\x1b]0;\\t\\n\\r\\b\\f\t\xff\n"
        "\t\t\n";
    const std::vector<std::vector<std::string>> expected = {
        {std::string("a\0b\"c\\d\x7f'e", 10), "\x1b]0;\t\n\r\b\f", "\xff"}, {"", "", ""}};
    EXPECT_EQ(ParseTabSeparated(answer), expected);
    EXPECT_TRUE(ParseTabSeparated("").empty());
}

TEST(ClickHouseStore, RowsAreJsonLinesOfTheTablesColumns) {
    MalformedRow row;
    row.key = "k";
    row.day = "unknown";
    row.line = std::string("\"\\\x01\xe6\x9e\x81\xff", 7);
    std::string out;
    AppendJsonRow(out, MalformedTable(), row);
    EXPECT_EQ(out,
              "{\"key\":\"k\",\"time\":\"\",\"client\":\"\",\"day\":\"unknown\",\"source\":\"\","
              "\"reason\":\"\",\"line\":\"\\\"\\\\\\u0001\xe6\x9e\x81\xff\"}\n");
    HijackRow hijack;
    hijack.position = -3;
    out.clear();
    AppendJsonRow(out, HijackTable(), hijack);
    EXPECT_NE(out.find("\"position\":-3,"), std::string::npos);
}

// A SQLite store whose Nth commit fails, as a server that goes down under a batch.
class FailingStore : public ReportStore {
  public:
    FailingStore(std::unique_ptr<ReportStore> store, int failingCommit)
        : store_(std::move(store)), failing_(failingCommit) {}
    Added AddReport(const ReportRow& report) override { return store_->AddReport(report); }
    bool AddMalformed(const MalformedRow& line) override { return store_->AddMalformed(line); }
    bool Commit() override { return ++commits_ != failing_ && store_->Commit(); }
    bool Query(const std::string& sql, SummaryRows& rows) override {
        return store_->Query(sql, rows);
    }
    const SqlDialect& Dialect() const override { return store_->Dialect(); }
    std::string Error() const override { return "the batch is refused"; }

  private:
    std::unique_ptr<ReportStore> store_;
    int failing_;
    int commits_ = 0;
};

TEST(LoadLog, AFailedBatchSaysWhereTheUnstoredLinesBeginAndKeepsThemForAStream) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("failing-" + std::to_string(::getpid()) + ".db"))
            .string();
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += SyntheticLogLine(static_cast<std::uint64_t>(i)) + "\n";
    text += "last line without its end";
    for (const bool stream : {false, true}) {
        std::filesystem::remove(path);
        std::string error;
        FailingStore store(OpenSqliteStore(path, error), 3);
        std::istringstream in(text);
        std::ostringstream kept;
        LoadOptions options;
        options.batchLines = 30;
        if (stream)
            options.unstored = [&]() -> std::ostream* { return &kept; };
        LoadProgress progress(nullptr, std::chrono::milliseconds(0));
        LoadResult result;
        LoadLog(in, "-", 0, options, store, progress, result);
        EXPECT_EQ(result.error, "the batch is refused");
        EXPECT_EQ(result.firstUnstored, 61);
        EXPECT_EQ(result.lines, 90);
        std::size_t at = 0;
        for (int line = 1; line < 61; ++line)
            at = text.find('\n', at) + 1;
        EXPECT_EQ(kept.str(), stream ? text.substr(at) : "");
        EXPECT_EQ(result.kept, stream ? 41 : -1);
    }
    std::filesystem::remove(path);
}

}  // namespace
