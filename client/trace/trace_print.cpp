/*
 * client/trace/trace_print.cpp
 *    The frame of the argument lines, the scalar and head-only printers and the names of the
 *    public enumerations and flag words.
 *
 * INTERFACE ROUTINES
 *    see trace.h
 */
#include "client/trace/trace.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

namespace {

using zyltrace::TRACE_IA;
using zyltrace::TRACE_IV;
using zyltrace::TRACE_OA;
using zyltrace::TRACE_OV;

bool is_address_kind(int32_t kind)
{
    return (kind & (TRACE_IA | TRACE_OA)) != 0;
}

// The NULL or address line; false when neither applies and the value is to be written.
bool null_or_address(const char* name, const char* type_word, const void* ptr, int32_t kind)
{
    if (ptr == nullptr) {
        trace_print_null(name, type_word, kind);
        return true;
    }
    if (!is_address_kind(kind))
        return false;
    char label[32];
    std::fprintf(trace_file(), "%-23s %s %s %#" PRIxPTR "\n", trace_label(kind, label), type_word,
                 name, reinterpret_cast<uintptr_t>(ptr));
    return true;
}

void value_line(const char* name, const char* type_word, int32_t kind, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void value_line(const char* name, const char* type_word, int32_t kind, const char* format, ...)
{
    char label[32];
    std::fprintf(trace_file(), "%-23s %s %s ", trace_label(kind, label), type_word, name);
    va_list args;
    va_start(args, format);
    std::vfprintf(trace_file(), format, args);
    va_end(args);
    std::fputc('\n', trace_file());
}

void head_only(const char* name, const char* type_word, const void* ptr, int32_t kind)
{
    if (null_or_address(name, type_word, ptr, kind))
        return;
    char label[32];
    std::fprintf(trace_file(), "%-23s %s %s\n", trace_label(kind, label), type_word, name);
}

template <typename T> T read_value(const void* ptr)
{
    T value;
    std::memcpy(&value, ptr, sizeof value);
    return value;
}

struct CodeName {
    int32_t code;
    const char* name;
};

template <size_t N>
const char* name_of(const CodeName (&table)[N], int32_t code, char* buffer, const char* unknown)
{
    const char* text = unknown;
    for (const CodeName& entry : table)
        if (entry.code == code)
            text = entry.name;
    std::strcpy(buffer, text);
    return buffer;
}

} // namespace

void trace_print_null(const char* name, const char* type_word, int32_t kind)
{
    char label[32];
    std::fprintf(trace_file(), "%-23s %s %s NULL\n", trace_label(kind, label), type_word, name);
}

void trace_print_pointer(const char* name, const char* type_word, const void* ptr, int32_t kind)
{
    if (kind == TRACE_IV)
        kind = TRACE_IA;
    else if (kind == TRACE_OV)
        kind = TRACE_OA;
    null_or_address(name, type_word, ptr, kind);
}

const char* trace_address_text(const void* ptr, char* buffer, bool null_word)
{
    if (ptr == nullptr && null_word)
        std::strcpy(buffer, "NULL");
    else
        std::snprintf(buffer, 24, "%#" PRIxPTR, reinterpret_cast<uintptr_t>(ptr));
    return buffer;
}

void trace_field(int indent, int width, const char* label, const char* format, ...)
{
    std::fprintf(trace_file(), "%*s%-*s", indent, "", width, label);
    va_list args;
    va_start(args, format);
    std::vfprintf(trace_file(), format, args);
    va_end(args);
    std::fputc('\n', trace_file());
}

void trace_title(int indent, const char* label)
{
    std::fprintf(trace_file(), "%*s%s\n", indent, "", label);
}

void trace_print_bool(const char* name, const void* ptr, int32_t kind)
{
    if (!null_or_address(name, "BOOL", ptr, kind))
        value_line(name, "BOOL", kind, "%s", read_value<int32_t>(ptr) != 0 ? "TRUE" : "FALSE");
}

void trace_print_short(const char* name, const void* ptr, int32_t kind)
{
    if (!null_or_address(name, "SHORT", ptr, kind))
        value_line(name, "SHORT", kind, "%d", read_value<int16_t>(ptr));
}

void trace_print_long(const char* name, const void* ptr, int32_t kind)
{
    if (!null_or_address(name, "LONG", ptr, kind))
        value_line(name, "LONG", kind, "%d", read_value<int32_t>(ptr));
}

void trace_print_ulong(const char* name, const void* ptr, int32_t kind)
{
    if (!null_or_address(name, "ULONG", ptr, kind))
        value_line(name, "ULONG", kind, "%u", read_value<uint32_t>(ptr));
}

void trace_print_log(const char* name, const void* ptr, int32_t kind)
{
    if (!null_or_address(name, "VX_LOG", ptr, kind))
        value_line(name, "VX_LOG", kind, "%d", read_value<int32_t>(ptr));
}

void trace_print_float(const char* name, const void* ptr, int32_t kind)
{
    if (!null_or_address(name, "FLOAT", ptr, kind))
        value_line(name, "FLOAT", kind, "%.5f", static_cast<double>(read_value<float>(ptr)));
}

void trace_print_lfloat(const char* name, const void* ptr, int32_t kind)
{
    if (!null_or_address(name, "LFLOAT", ptr, kind))
        value_line(name, "LFLOAT", kind, "%.5f", read_value<double>(ptr));
}

void trace_print_char(const char* name, const void* ptr, int32_t kind)
{
    head_only(name, "CHAR", ptr, kind);
}

void trace_print_string(const char* name, const void* ptr, int32_t kind)
{
    if (!null_or_address(name, "STRING", ptr, kind))
        value_line(name, "STRING", kind, "'%s'", static_cast<const char*>(ptr));
}

void trace_print_password(const char* name, const void* ptr, int32_t kind)
{
    if (!null_or_address(name, "STRING", ptr, kind))
        value_line(name, "STRING", kind, "'%s'", "********");
}

void trace_print_build_mode(const char* name, const void* ptr, int32_t kind)
{
    char text[64];
    if (!null_or_address(name, "VX_BUILD_MODE", ptr, kind))
        value_line(name, "VX_BUILD_MODE", kind, "%s",
                   trace_name_build_mode(read_value<int32_t>(ptr), text));
}

void trace_print_rotation(const char* name, const void* ptr, int32_t kind)
{
    char text[64];
    if (!null_or_address(name, "VX_ROTATION_TYPE", ptr, kind))
        value_line(name, "VX_ROTATION_TYPE", kind, "%s",
                   trace_name_rotation(read_value<int32_t>(ptr), text));
}

void trace_print_cad(const char* name, const void* ptr, int32_t kind)
{
    head_only(name, "VX_CAD", ptr, kind);
}

void trace_print_function_ptr(const char* name, const void* ptr, int32_t kind)
{
    head_only(name, "FUNCTION", ptr, kind);
}

void trace_print_void(const char* name, const void* ptr, int32_t kind)
{
    head_only(name, "VOID", ptr, kind);
}

void trace_print_file(const char* name, const void* ptr, int32_t kind)
{
    head_only(name, "FILE", ptr, kind);
}

const char* trace_name_bool(int32_t code, char* buffer)
{
    std::strcpy(buffer, code != 0 ? "TRUE" : "FALSE");
    return buffer;
}

const char* trace_name_column_type(int32_t code, char* buffer)
{
    static const CodeName names[] = {
        {1, "VX_SMALLINT_TYPE"}, {2, "VX_INTEGER_TYPE"}, {3, "VX_FLOAT_TYPE"},
        {4, "VX_DOUBLE_TYPE"},   {5, "VX_STRING_TYPE"},  {6, "VX_BLOB_TYPE"},
        {7, "VX_DATE_TYPE"},     {8, "VX_SHAPE_TYPE"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_policy(int32_t code, char* buffer)
{
    static const CodeName names[] = {{0, "VX_UNPROTECTED_POLICY"},
                                     {1, "VX_ONE_THREAD_POLICY"},
                                     {2, "VX_TRYLOCK_POLICY"},
                                     {3, "VX_LOCK_POLICY"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_rowid_column_type(int32_t code, char* buffer)
{
    static const CodeName names[] = {{1, "VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL"},
                                     {2, "VX_REGISTRATION_ROW_ID_COLUMN_TYPE_USER"},
                                     {3, "VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_shape_type(int32_t code, char* buffer)
{
    static const CodeName names[] = {
        {0, "NIL"},          {1, "POINT"},        {2, "LINE"},
        {4, "SIMPLE_LINE"},  {8, "AREA"},         {257, "MULTI_POINT"},
        {258, "MULTI_LINE"}, {260, "MULTI_SIMPLE_LINE"}, {264, "MULTI_AREA"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_anno_placement(int32_t code, char* buffer)
{
    static const CodeName names[] = {
        {1, "VX_ANNO_UPPER_LEFT"},   {2, "VX_ANNO_UPPER_CENTER"},  {3, "VX_ANNO_UPPER_RIGHT"},
        {4, "VX_ANNO_CENTER_LEFT"},  {5, "VX_ANNO_CENTER_CENTER"}, {6, "VX_ANNO_CENTER_RIGHT"},
        {7, "VX_ANNO_LOWER_LEFT"},   {8, "VX_ANNO_LOWER_CENTER"},  {9, "VX_ANNO_LOWER_RIGHT"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_rotation(int32_t code, char* buffer)
{
    static const CodeName names[] = {{0, "VX_DEFAULT_ROTATION"},
                                     {1, "VX_LEFT_HAND_ROTATION"},
                                     {2, "VX_RIGHT_HAND_ROTATION"}};
    return name_of(names, code, buffer, "UKNOWN");
}

const char* trace_name_stream_operation(int32_t code, char* buffer)
{
    static const CodeName names[] = {
        {0, "STREAM_DELETE_ROW"},  {1, "STREAM_FETCH_ROW"}, {2, "STREAM_INSERT_ROW"},
        {4, "STREAM_LAYER_QUERY"}, {5, "STREAM_LOG_QUERY"}, {6, "STREAM_NONE"},
        {7, "STREAM_PREPARE_SQL"}, {8, "STREAM_SET_ROW"},   {10, "STREAM_UPDATE_ROW"},
        {11, "STREAM_UPDATE_TABLE"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_stream_state(int32_t code, char* buffer)
{
    static const CodeName names[] = {{0, "STREAM_CLOSED"},  {1, "STREAM_INACTIVE"},
                                     {2, "STREAM_INITIALIZE"}, {3, "STREAM_EXECUTE"},
                                     {4, "STREAM_FETCH"},   {5, "STREAM_FINISHED"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_system_mode(int32_t code, char* buffer)
{
    static const CodeName names[] = {{1, "VX_INSTANCE_ACCEPTING"}, {2, "VX_INSTANCE_BLOCKING"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_instance_lock_type(int32_t code, char* buffer)
{
    static const CodeName names[] = {
        {0, "VX_INSTANCE_LAYER_READ_LOCK"}, {1, "VX_INSTANCE_LAYER_WRITE_LOCK"},
        {2, "VX_INSTANCE_AREA_READ_LOCK"},  {3, "VX_INSTANCE_AREA_WRITE_LOCK"},
        {4, "VX_INSTANCE_AUTO_LOCK"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_state_lock_type(int32_t code, char* buffer)
{
    static const CodeName names[] = {
        {0, "VX_STATE_TREE_SHARED_LOCK"}, {1, "VX_STATE_TREE_EXCLUSIVE_LOCK"},
        {2, "VX_STATE_SHARED_LOCK"},      {3, "VX_STATE_EXCLUSIVE_LOCK"},
        {4, "VX_STATE_SHARED_AUTOLOCK"},  {5, "VX_STATE_EXCLUSIVE_AUTOLOCK"}};
    return name_of(names, static_cast<int16_t>(code), buffer, "UNKNOWN");
}

const char* trace_name_build_mode(int32_t code, char* buffer)
{
    static const CodeName names[] = {{0, "VX_Build_Polygons_From_All_Rings"},
                                     {1, "VX_Build_CounterClockwise_Polygons"},
                                     {2, "VX_Build_Polygons_From_CounterClockwise_Rings"},
                                     {3, "VX_Build_Polygons_From_Clockwise_Rings"},
                                     {4, "VX_Build_SimpleLines"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_search_method(int32_t code, char* buffer)
{
    static const CodeName names[] = {
        {0, "SM_ENVP"},         {1, "SM_ENVP_BY_GRID"}, {2, "SM_CP"},       {3, "SM_LCROSS"},
        {4, "SM_COMMON"},       {5, "SM_CP_OR_LCROSS"}, {6, "SM_ET_OR_AI"}, {7, "SM_AI"},
        {8, "SM_AI_NO_ET"},     {9, "SM_PC"},           {10, "SM_SC"},      {11, "SM_PC_NO_ET"},
        {12, "SM_SC_NO_ET"},    {13, "SM_PIP"},         {15, "SM_IDENTICAL"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_layer_lock_type(int32_t code, char* buffer)
{
    static const CodeName names[] = {{1, "VX_WRITE_LOCK"}, {2, "VX_READ_LOCK"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_objectlock_type(int32_t code, char* buffer)
{
    static const CodeName names[] = {{0, "VX_OBJECTLOCK_SHARED_LOCK"},
                                     {1, "VX_OBJECTLOCK_EXCLUSIVE_LOCK"},
                                     {2, "VX_OBJECTLOCK_EXCLUSIVE_AUTOLOCK"},
                                     {99, "VX_OBJECTLOCK_NO_LOCK_SET"}};
    return name_of(names, static_cast<int16_t>(code), buffer, "UNKNOWN");
}

const char* trace_name_version_lock_type(int32_t code, char* buffer)
{
    static const CodeName names[] = {{0, "VX_VERSION_SHARED_LOCK"},
                                     {1, "VX_VERSION_EXCLUSIVE_LOCK"},
                                     {2, "VX_VERSION_EXCLUSIVE_AUTOLOCK"}};
    return name_of(names, static_cast<int16_t>(code), buffer, "UNKNOWN");
}

const char* trace_name_table_lock_type(int32_t code, char* buffer)
{
    static const CodeName names[] = {{1, "VX_TABLE_SHARED_SCHEMA_LOCK"},
                                     {2, "VX_TABLE_EXCLUSIVE_SCHEMA_LOCK"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

const char* trace_name_query_type(int32_t code, char* buffer)
{
    static const CodeName names[] = {
        {1, "VX_QUERYTYPE_ATTRIBUTE_FIRST"}, {2, "VX_QUERYTYPE_JFA"}, {3, "VX_QUERYTYPE_JSF"},
        {4, "VX_QUERYTYPE_JSFA"},            {5, "VX_QUERYTYPE_V3"}};
    return name_of(names, code, buffer, "UNKNOWN");
}

namespace {

struct FlagName {
    uint32_t bit;
    const char* name;
};

template <size_t N> const char* flag_names(const FlagName (&table)[N], uint32_t word, char* buffer)
{
    buffer[0] = '\0';
    for (const FlagName& entry : table)
        if (word & entry.bit)
            std::strcat(buffer, entry.name);
    return buffer;
}

} // namespace

const char* trace_name_shape_flags(uint32_t flags, char* buffer)
{
    static const FlagName names[] = {{1, "NIL "},   {2, "POINT "}, {4, "LINE "},
                                     {8, "SIMPLE_LINE "}, {16, "AREA "}, {0x40000, "MULTI_PART "}};
    return flag_names(names, flags, buffer);
}

const char* trace_name_privileges(int32_t mask, char* buffer)
{
    static const FlagName names[] = {{2, "SELECT "}, {4, "UPDATE "}, {8, "INSERT "}, {16, "DELETE "}};
    return flag_names(names, static_cast<uint32_t>(mask), buffer);
}
