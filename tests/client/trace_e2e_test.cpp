/*
 * tests/client/trace_e2e_test.cpp
 *    A client program traced and untraced, through zylport (native and XDR) and by direct
 *    connect.
 *
 *    - The program makes a table and a layer, inserts 1,000 features with buffered writes,
 *      queries them with a spatial filter, fetches and updates rows and commits. Its output (every
 *      result and fetched value) is the same with tracing off and with ZYLTRACELOC set (V, H, F).
 *    - The trace parses into records whose top-level headers are the program's own calls in
 *      order, every Return line is the result the program got, and the commit's nested flush
 *      stands between the commit's input block and its Return line.
 *    - A second connection with ZYLTRACELOC set says "Tracing is already on", the trace holds
 *      the VX_error_get_string record, and the connection succeeds.
 *    - The database of a connection and the administrative one; the binary conversions'
 *      argument checks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/clnt.h"
#include "tests/client/client_e2e_fixture.h"
#include "vx.h"

namespace {

constexpr const char* kSchema = "trace_e2e";
constexpr int kFeatures = 1000;

struct Logged {
    std::string function;
    bool has_result;
    long long result;
};

// The client program: every public call it makes is logged with its result, and what it
// prints (results and fetched values) goes to out.
class Program {
  public:
    std::vector<Logged> calls;
    std::string out;

    int32_t log(const char* function, int32_t rc)
    {
        calls.push_back({function, true, rc});
        out += std::string(function) + " " + std::to_string(rc) + "\n";
        return rc;
    }
    void log_void(const char* function)
    {
        calls.push_back({function, false, 0});
        out += std::string(function) + "\n";
    }

    void run(const std::string& instance, const char* server, const std::string& table)
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        VX_ERROR error{};
        VX_CONNECTION c = nullptr;
        if (log("VX_connection_create",
                VX_connection_create(server, instance.c_str(), s.database.c_str(), s.user.c_str(),
                                     s.password.c_str(), &error, &c)) != 0)
            return;
        make_layer(c, table);
        load(c, table);
        query(c, table);
        update(c, table);
        log("VX_table_delete", VX_table_delete(c, table.c_str()));
        VX_connection_free(c);
        log_void("VX_connection_free");
    }

  private:
    VX_COORDREF coordref_ = nullptr;

    void make_layer(VX_CONNECTION c, const std::string& table)
    {
        log("VX_coordref_create", VX_coordref_create(&coordref_));
        const VX_ENVELOPE world{0, 0, 1000, 1000};
        log("VX_coordref_set_xy_by_envelope", VX_coordref_set_xy_by_envelope(coordref_, &world));
        VX_COLUMN_DEF cols[2] = {};
        std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "%s", "num");
        cols[0].zyl_type = VX_INTEGER_TYPE;
        std::snprintf(cols[1].column_name, sizeof cols[1].column_name, "%s", "label");
        cols[1].zyl_type = VX_STRING_TYPE;
        cols[1].size = 40;
        for (VX_COLUMN_DEF& col : cols) {
            col.nulls_allowed = 1;
            col.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
        }
        log("VX_table_create", VX_table_create(c, table.c_str(), 2, cols, nullptr));
        VX_LAYERINFO layer = nullptr;
        log("VX_layerinfo_create", VX_layerinfo_create(coordref_, &layer));
        log("VX_layerinfo_set_spatial_column",
            VX_layerinfo_set_spatial_column(layer, table.c_str(), "shape"));
        log("VX_layerinfo_set_shape_types", VX_layerinfo_set_shape_types(layer, VX_EFLAG_POINT));
        log("VX_layerinfo_set_grid_sizes", VX_layerinfo_set_grid_sizes(layer, 100, 0, 0));
        log("VX_layer_create", VX_layer_create(c, layer, kFeatures, 0));
        VX_layerinfo_free(layer);
        log_void("VX_layerinfo_free");
    }

    void load(VX_CONNECTION c, const std::string& table)
    {
        log("VX_connection_set_transaction_autocommit",
            VX_connection_set_transaction_autocommit(c, 0));
        log("VX_connection_start_transaction", VX_connection_start_transaction(c));
        VX_STREAM stream = nullptr;
        log("VX_stream_create", VX_stream_create(c, &stream));
        const char* columns[] = {"num", "label", "shape"};
        log("VX_stream_insert_table", VX_stream_insert_table(stream, table.c_str(), 3, columns));
        log("VX_stream_set_write_mode", VX_stream_set_write_mode(stream, 1));
        VX_SHAPE shape = nullptr;
        log("VX_shape_create", VX_shape_create(coordref_, &shape));
        for (int32_t i = 0; i < kFeatures; ++i) {
            const VX_POINT point{static_cast<double>(i % 100) * 10 + 1,
                                 static_cast<double>(i / 100) * 10 + 1};
            const std::string label = "feature " + std::to_string(i);
            log("VX_shape_generate_point",
                VX_shape_generate_point(1, &point, nullptr, nullptr, shape));
            log("VX_stream_set_integer", VX_stream_set_integer(stream, 1, &i));
            log("VX_stream_set_string", VX_stream_set_string(stream, 2, label.c_str()));
            log("VX_stream_set_shape", VX_stream_set_shape(stream, 3, shape));
            log("VX_stream_execute", VX_stream_execute(stream));
        }
        // Rows still buffered go out with the commit.
        log("VX_connection_commit_transaction", VX_connection_commit_transaction(c));
        log("VX_stream_free", VX_stream_free(stream));
        VX_shape_free(shape);
        log_void("VX_shape_free");
    }

    void query(VX_CONNECTION c, const std::string& table)
    {
        VX_STREAM stream = nullptr;
        log("VX_stream_create", VX_stream_create(c, &stream));
        VX_SHAPE window = nullptr;
        log("VX_shape_create", VX_shape_create(coordref_, &window));
        const VX_ENVELOPE box{0, 0, 205, 35};
        log("VX_shape_generate_rectangle", VX_shape_generate_rectangle(&box, window));
        const char* columns[] = {"num", "label"};
        char* tables[] = {const_cast<char*>(table.c_str())};
        VX_SQL_CONSTRUCT construct{1, tables, nullptr};
        log("VX_stream_query", VX_stream_query(stream, 2, columns, &construct));
        VX_FILTER filter{};
        std::snprintf(filter.table, sizeof filter.table, "%s", table.c_str());
        std::snprintf(filter.column, sizeof filter.column, "%s", "shape");
        filter.filter_type = VX_SHAPE_FILTER;
        filter.filter.shape = window;
        filter.method = SM_ENVP;
        filter.truth = 1;
        log("VX_stream_set_spatial_constraints",
            VX_stream_set_spatial_constraints(stream, 0, 0, 1, &filter));
        log("VX_stream_execute", VX_stream_execute(stream));
        while (log("VX_stream_fetch", VX_stream_fetch(stream)) == 0) {
            int32_t num = 0;
            char label[64] = "";
            log("VX_stream_get_integer", VX_stream_get_integer(stream, 1, &num));
            log("VX_stream_get_string", VX_stream_get_string(stream, 2, label));
            out += std::to_string(num) + " " + label + "\n";
        }
        log("VX_stream_free", VX_stream_free(stream));
        VX_shape_free(window);
        log_void("VX_shape_free");
    }

    void update(VX_CONNECTION c, const std::string& table)
    {
        log("VX_connection_start_transaction", VX_connection_start_transaction(c));
        VX_STREAM stream = nullptr;
        log("VX_stream_create", VX_stream_create(c, &stream));
        const char* columns[] = {"label"};
        log("VX_stream_update_table",
            VX_stream_update_table(stream, table.c_str(), 1, columns, "num < 10"));
        log("VX_stream_set_string", VX_stream_set_string(stream, 1, "updated"));
        log("VX_stream_execute", VX_stream_execute(stream));
        log("VX_connection_commit_transaction", VX_connection_commit_transaction(c));
        log("VX_stream_free", VX_stream_free(stream));
        VX_coordref_free(coordref_);
        log_void("VX_coordref_free");
    }
};

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One record of the trace: its function, its result (when it has one) and its nested records.
struct Record {
    std::string function;
    bool has_result = false;
    long long result = 0;
    std::vector<Record> nested;
    size_t input_lines = 0;
    bool nested_before_return = false;
};

// Parses the trace of mode V, H and F; false when a block is not whole.
bool parse(const std::string& text, std::vector<Record>* top, std::string* why)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<Record> stack;
    auto close = [&](Record r) {
        if (stack.empty())
            top->push_back(std::move(r));
        else
            stack.back().nested.push_back(std::move(r));
    };
    bool after_return = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        if (line.front() == '[') {
            const bool before_header = i + 2 < lines.size() && lines[i + 2].rfind("Function:", 0) == 0;
            if (!before_header && !after_return) {
                if (stack.empty()) {
                    *why = "a time stamp closes no record at line " + std::to_string(i);
                    return false;
                }
                Record r = std::move(stack.back()); // a function without result ends here
                stack.pop_back();
                close(std::move(r));
            }
            after_return = false;
            continue;
        }
        after_return = false;
        if (line.rfind("Function:               ", 0) == 0) {
            if (!stack.empty())
                stack.back().nested_before_return = true;
            Record r;
            r.function = line.substr(24);
            // The input block follows the header whole.
            while (i + 1 < lines.size() && (lines[i + 1].rfind("Input ", 0) == 0 ||
                                            lines[i + 1].rfind("                        ", 0) == 0)) {
                ++i;
                ++r.input_lines;
            }
            stack.push_back(std::move(r));
        } else if (line.rfind("Output ", 0) == 0 || line.rfind("        ", 0) == 0 ||
                   line.rfind("Input ", 0) == 0) {
            // Output lines (and the input address lines some rows write after the call) stand
            // directly before their Return line.
            size_t j = i;
            while (j < lines.size() && lines[j].rfind("Return:", 0) != 0) {
                if (lines[j].empty() || lines[j].rfind("Function:", 0) == 0) {
                    *why = "an output block is cut at line " + std::to_string(j);
                    return false;
                }
                ++j;
            }
            i = j - 1;
        } else if (line.rfind("Return:                 ", 0) == 0) {
            if (stack.empty()) {
                *why = "a Return line closes no record at line " + std::to_string(i);
                return false;
            }
            Record r = std::move(stack.back());
            stack.pop_back();
            r.has_result = true;
            r.result = std::stoll(line.substr(24));
            close(std::move(r));
            after_return = true;
        } else {
            *why = "unexpected line " + std::to_string(i) + ": " + line;
            return false;
        }
    }
    if (!stack.empty()) {
        *why = "records left open: " + stack.back().function;
        return false;
    }
    return true;
}

class TraceE2e : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite()
    {
        roads_ = new cltest::TwoRoads(kSchema, std::string(kSchema) + "_zyl");
        xdr_ = new svre2e::Zylport(std::string(kSchema) + "_xdr", kSchema, {"-x"});
    }
    static void TearDownTestSuite()
    {
        delete xdr_;
        xdr_ = nullptr;
        delete roads_;
        roads_ = nullptr;
    }

    // The instance text and server of the test's road.
    std::string instance() const
    {
        if (GetParam() == "direct")
            return std::string("zyl:sqlserver:;ZYL_ADMIN_SCHEMA=") + kSchema;
        return "port:" + std::to_string(GetParam() == "xdr" ? xdr_->port() : roads_->port().port());
    }
    const char* server() const { return GetParam() == "direct" ? nullptr : "127.0.0.1"; }

    static inline cltest::TwoRoads* roads_ = nullptr;
    static inline svre2e::Zylport* xdr_ = nullptr;
};

TEST_P(TraceE2e, TracingChangesNothingAndRecordsEveryCall)
{
    const std::string table = "traced_" + GetParam();
    Program untraced;
    unsetenv("ZYLTRACELOC");
    untraced.run(instance(), server(), table);
    ASSERT_FALSE(untraced.calls.empty());
    ASSERT_EQ(untraced.calls.front().result, 0) << "the connection";

    char path[] = "/tmp/zyl_trace_e2e_XXXXXX";
    close(mkstemp(path));
    setenv("ZYLTRACELOC", path, 1);
    setenv("ZYLTRACEMODE", "VHF", 1);
    Program traced;
    traced.run(instance(), server(), table);
    unsetenv("ZYLTRACELOC");
    unsetenv("ZYLTRACEMODE");
    EXPECT_EQ(VX_trace_off(), 0);
    const std::string text = read_file(path);
    unlink(path);

    EXPECT_EQ(traced.out, untraced.out);
    EXPECT_NE(untraced.out.find("\n101 feature 101\n"), std::string::npos) << "the query's rows";

    std::vector<Record> records;
    std::string why;
    ASSERT_TRUE(parse(text, &records, &why)) << why;
    ASSERT_EQ(records.size(), traced.calls.size());
    int commits_with_flush = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(records[i].function, traced.calls[i].function);
        EXPECT_EQ(records[i].has_result, traced.calls[i].has_result);
        EXPECT_EQ(records[i].result, traced.calls[i].result);
        if (records[i].function == "VX_connection_commit_transaction" &&
            !records[i].nested.empty() &&
            records[i].nested.front().function == "VX_stream_flush_buffered_writes") {
            EXPECT_TRUE(records[i].nested_before_return);
            EXPECT_EQ(records[i].nested.front().result, 0);
            ++commits_with_flush;
        }
    }
    EXPECT_EQ(commits_with_flush, 1) << "the load's commit flushes its buffered rows";
}

TEST_P(TraceE2e, ASecondConnectionFindsTracingOn)
{
    char path[] = "/tmp/zyl_trace_e2e_XXXXXX";
    close(mkstemp(path));
    setenv("ZYLTRACELOC", path, 1);
    unsetenv("ZYLTRACEMODE");
    const zyltest::PgSettings& s = zyltest::pg_settings();
    VX_ERROR error{};
    VX_CONNECTION first = nullptr;
    VX_CONNECTION second = nullptr;
    ASSERT_EQ(VX_connection_create(server(), instance().c_str(), s.database.c_str(),
                                   s.user.c_str(), s.password.c_str(), &error, &first),
              0);
    testing::internal::CaptureStderr();
    const int32_t rc = VX_connection_create(server(), instance().c_str(), s.database.c_str(),
                                            s.user.c_str(), s.password.c_str(), &error, &second);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(err, "Could not open trace: Tracing is already on\n");

    char current[VX_NAME_LENGTH] = "x";
    char admin[VX_NAME_LENGTH] = "x";
    EXPECT_EQ(VX_connection_get_database(second, current), 0);
    EXPECT_EQ(VX_connection_get_admin_database(second, admin), 0);
    EXPECT_EQ(std::string(current), s.database);
    // The list names the current database first and the administrative one last (once only
    // when they are the same).
    int32_t count = 0;
    char** names = nullptr;
    ASSERT_EQ(VX_database_list(second, &count, &names), 0);
    ASSERT_GT(count, 0);
    EXPECT_EQ(std::string(admin), names[count - 1]);
    VX_database_free_list(count, names);
    EXPECT_EQ(VX_connection_get_database(second, nullptr), -65);
    EXPECT_EQ(VXS_convert_binary_layer(second, nullptr, "shape", 1), -65);
    EXPECT_EQ(VXS_convert_binary_layer(second, "roads", "shape", 3), -66);
    EXPECT_EQ(VXS_convert_binary_table(second, nullptr, 1), -65);
    EXPECT_EQ(VXS_convert_binary_table(second, "roads", 0), -66);
    VX_connection_free(second);
    VX_connection_free(first);
    unsetenv("ZYLTRACELOC");
    EXPECT_EQ(VX_trace_off(), 0);
    const std::string text = read_file(path);
    unlink(path);
    const size_t error_record = text.find("\nFunction:               VX_error_get_string\n");
    EXPECT_NE(error_record, std::string::npos);
    EXPECT_LT(text.find("\nFunction:               VX_connection_create\n"), error_record);
    EXPECT_NE(text.find("'Tracing is already on'"), std::string::npos);
    EXPECT_NE(text.find("\nFunction:               VX_connection_get_database\n"),
              std::string::npos);
    EXPECT_EQ(text.find(s.password), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Roads, TraceE2e, testing::Values("port", "xdr", "direct"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace
