/*
 * comm/conn.h
 *    The listener protocol: the connect request and reply that start a server, and the
 *    administration commands; the client's side (connect with retries, request, reply, command,
 *    ping, starts of a listener) and the listener's side (reading requests and commands,
 *    answering them, checking the administrator password, handing a socket to a child).
 *
 * INTERFACE ROUTINES
 *    Client side:
 *    VXS_make_inet_socket_addr  - an IPv4 address of a host and a port
 *    VXS_instance_port          - the TCP port of an instance's service name
 *    VXS_connect_to_portmgr     - a TCP socket to an instance's listener
 *    VXS_send_xdr_request       - send a req4io (length-prefixed XDR)
 *    VXS_retrieve_xdr_result    - read an open_res, in either generation's form
 *    VXS_portmgr_command        - send an administration request and its command
 *    VXS_ping_portmgr           - administration command 0
 *    VXS_start_portmgr          - start the listener service of this host
 *    VXS_start_remote_portmgr   - start the listener of another host (with a probe)
 *    VXS_send_ext_request, VXS_send_text_request - the same framing for two other records
 *    Listener side:
 *    VXS_read_xdr_request       - read a req4io
 *    VXS_send_xdr_result        - send an open_res
 *    VXS_send_xdr_refusal       - the reply of length 1: this client release is not served
 *    VXS_get_admin_command      - read the command after an administration request
 *    VXS_shared_memory_allowed  - whether a client may be offered connection mode 4
 *    VXS_make_socket_inheritable - hand a client's socket to the next child started
 *    VXS_admin_send_codepage_request - the character-set prelude of 500, 501, 502, 506
 *    VXS_admin_send_status, VXS_admin_send_config, VXS_admin_send_users,
 *    VXS_admin_send_statistics, VXS_admin_send_layer_locks, VXS_admin_send_state_locks,
 *    VXS_admin_send_variables, VXS_admin_send_table_locks, VXS_admin_send_object_locks,
 *    VXS_admin_send_version_locks - the answers of 500 to 509
 *    VXS_admin_read_control     - read and check the password (and process id) of 600 to 606
 *    VXS_admin_send_result      - the long answer of 600 to 606
 *    VXS_check_dba_password     - a password check that logs in to the database as the
 *                                 instance's administrator
 *    xdr_id_type, xdr_client_user_info, xdr_req4io, xdr_open_res, xdr_open_res_old,
 *    xdr_req4io_ext             - the filters of the protocol's records
 *
 * NOTES
 *    Framing of requests and connect replies: a 4-byte XDR integer with the body's length,
 *    then the body, the XDR encoding of the record. A request body is at most 1024 bytes, a
 *    reply body at most 1068; an announced length of exactly 1 means that the listener refuses
 *    the client's protocol generation. An administration request is 36 bytes on the wire: the
 *    length 32, then the body (request id -1, the five strings empty, the 32-bit value 0,
 *    release 81100); the command follows as a bare 4-byte XDR integer, without a length. The
 *    rest of an administration dialogue runs as XDR
 *    records (comm/xdr_io.h), one value per record; every text there (the variable name of
 *    the prelude and the client's answer, a control command's password, each entry of the
 *    variable list) is a string record: its length, then its bytes padded to four, at most
 *    4096 bytes.
 *
 *    req4io (xdr_req4io), in order: request id; platform, client host and database (XDR
 *    strings of at most 256 bytes); a 32-bit value (0); client_user_info (user name, then the
 *    scrambled password or, in the first connect request, the client's shared-memory channel
 *    id; at most 256 bytes each); the client release (81100, or 3020 for the older
 *    generation).
 *    open_res (xdr_open_res), in order: status, server process id, two values the client does
 *    not read, port, two more unread values, connection mode, channel kind (XDR flag), error
 *    code, extended code, message 1 and message 2 (at most 512 bytes each). The older reply
 *    (xdr_open_res_old) is its first nine fields.
 *
 *    Control commands carry the administrator password scrambled (common/zylcrypt.h), as the
 *    protocol has it: the scrambling only keeps it from showing as typed. The listener's check
 *    refuses an empty password (-93), a text whose time stamp is further than MAXTIMEDIFF
 *    seconds (or 300 when MAXTIMEDIFF is negative) from now (-99), and then asks its check
 *    function, normally VXS_check_dba_password: a login to the database as the administrator
 *    with the password, so that the database checks it and the listener stores nothing. No
 *    answer of the listener carries a secret: the variable list (506) leaves out every
 *    variable whose name speaks of a password, secret, token, key or credential.
 *
 *    Socket errors are the system's errno values (the Windows Sockets numbers 10060, 10061,
 *    10054, 10051, 10049 and 10065 are ETIMEDOUT, ECONNREFUSED, ECONNRESET, ENETUNREACH,
 *    EADDRNOTAVAIL and EHOSTUNREACH here). Failures are printed as "%s: errno = %d\n" with the
 *    step's label. Every socket made here is close-on-exec.
 */
#ifndef COMM_CONN_H
#define COMM_CONN_H

#include <netinet/in.h>
#include <rpc/xdr.h>
#include <stdint.h>

#include "comm/xdr_io.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

typedef int32_t id_type;

#define VXS_REQUEST_AREA_SIZE 1024
#define VXS_REPLY_AREA_SIZE 1068
#define VXS_REQUEST_STRING_MAX 256
#define VXS_REPLY_MESSAGE_SIZE 512
#define VXS_TEXT_REQUEST_MAX 1024

#define VXS_CONNECT_REQUEST 2
#define VXS_ADMIN_REQUEST (-1)
#define VXS_CLIENT_RELEASE 81100
#define VXS_OLDER_CLIENT_RELEASE 3020
#define VXS_DEFAULT_INSTANCE "norvane_zyl"
#define VXS_DEFAULT_PORT 5151
#define VXS_DEFAULT_ATTEMPTS 4
#define VXS_NO_SHARED_MEMORY "NO_shared_memory_chanl_io"
#define VXS_PORTMGR_NOT_RUNNING "!Portmgr not running!"
#define VXS_CONTROL_MAX_AGE 300 /* seconds a control password stays valid without MAXTIMEDIFF */
/* Bytes of a control command's scrambled password on the wire, terminator included: a password
   of a request's longest string scrambles to 10 more characters. */
#define VXS_CONTROL_PASSWORD_MAX (VXS_REQUEST_STRING_MAX + 11)

/* Administration commands. */
#define VXS_ADMIN_PING 0
#define VXS_ADMIN_STATUS 500
#define VXS_ADMIN_CONFIGURATION 501
#define VXS_ADMIN_USERS 502
#define VXS_ADMIN_STATISTICS 503
#define VXS_ADMIN_LAYER_LOCKS 504
#define VXS_ADMIN_STATE_LOCKS 505
#define VXS_ADMIN_VARIABLES 506
#define VXS_ADMIN_TABLE_LOCKS 507
#define VXS_ADMIN_OBJECT_LOCKS 508
#define VXS_ADMIN_VERSION_LOCKS 509
#define VXS_ADMIN_CONTROL_FIRST 600
#define VXS_ADMIN_STOP_SERVER 603 /* the control command that names a server process */
#define VXS_ADMIN_CONTROL_LAST 604
#define VXS_ADMIN_REMOTE_START 606

typedef struct client_user_info {
    char user[VXS_REQUEST_STRING_MAX + 1];
    char password[VXS_REQUEST_STRING_MAX + 1]; /* scrambled, or the shared-memory channel id */
} client_user_info;

typedef struct req4io {
    id_type request_id; /* VXS_CONNECT_REQUEST or VXS_ADMIN_REQUEST */
    char platform[VXS_REQUEST_STRING_MAX + 1];
    char client_host[VXS_REQUEST_STRING_MAX + 1];
    char database[VXS_REQUEST_STRING_MAX + 1];
    int32_t reserved; /* always 0 */
    client_user_info user_info;
    int32_t client_release;
} req4io;

typedef struct open_res {
    id_type status;
    id_type server_pid;
    id_type reserved_3;
    id_type reserved_4;
    int32_t port;
    int32_t reserved_6;
    int32_t reserved_7;
    int32_t connection_mode;
    int32_t use_xdr; /* channel kind: CH_SOCKET 0 or CH_XDR 1 */
    int32_t error_code;
    int32_t extended_error;
    char message1[VXS_REPLY_MESSAGE_SIZE];
    char message2[VXS_REPLY_MESSAGE_SIZE];
} open_res;

/* The extended request; nothing in the system sends it. */
typedef struct req4io_ext {
    id_type request_id;
    char strings[4][VXS_REQUEST_STRING_MAX + 1];
    char short_string[65];
    int32_t pair[2]; /* encoded pair[1] first */
    int32_t value;
    client_user_info user_info;
    int32_t client_release;
} req4io_ext;

/* ---- filters -------------------------------------------------------------------------------- */

ZYLSHARED_API bool_t xdr_id_type(XDR* xdrs, id_type* id);
ZYLSHARED_API bool_t xdr_client_user_info(XDR* xdrs, client_user_info* info);
ZYLSHARED_API bool_t xdr_req4io(XDR* xdrs, req4io* request);
ZYLSHARED_API bool_t xdr_open_res(XDR* xdrs, open_res* reply);
ZYLSHARED_API bool_t xdr_open_res_old(XDR* xdrs, open_res* reply);
ZYLSHARED_API bool_t xdr_req4io_ext(XDR* xdrs, req4io_ext* request);

/* ---- client side --------------------------------------------------------------------------- */

/* Fills an IPv4 address of host at port (network byte order) and sets *length to 16. With
   ZYLNOIPTEST set the host is looked up by name; otherwise a dotted address is looked up by
   address and any other text by name. 0; -100 when the look-up gives nothing; -65 for null
   pointers. */
ZYLSHARED_API int32_t VXS_make_inet_socket_addr(int32_t port, const char* host,
                                                struct sockaddr_in* address, int32_t* length);

/* The TCP port (network order) of an instance's service name: the port a line of the home's
   services file (ZYLHOME/etc/services.zyl) gives it, else the system's service of that name,
   else the name's "port:N" or "N" form (comm/reentrant.h); 0 when none gives one. The listener
   and its clients resolve a name alike. */
ZYLSHARED_API int32_t VXS_instance_port(const char* instance);

/* Connects a TCP socket to the listener of instance (null or empty: ZYLINSTANCE, else
   "norvane_zyl") on host, trying ZYLATTEMPTS times (a number above 0 in any base notation;
   else 4). 0 with *socket (the caller closes it); -102 unknown service (the default instance
   then takes port 5151); -100 unknown host; -10 no socket; -101 refused or reset (at once);
   -1 any other failure, or a time-out on the last attempt. */
ZYLSHARED_API int32_t VXS_connect_to_portmgr(const char* host, const char* instance, int* socket);

/* Sends request: its 4-byte length, then its XDR body. 0; -66 when it does not encode (a field
   beyond its bound); -10 when not all bytes are sent. */
ZYLSHARED_API int32_t VXS_send_xdr_request(int socket, const req4io* request);

/* Reads an open_res into reply. 0; -88 for an announced length of 1 (nothing more is read);
   -10 when the 4 length bytes or the body do not arrive in full, or for a length above 1068 or
   a body that decodes in neither form. A reply in the older nine-field form sets the error code
   to the status and, unless the status is -51, the extended code to 0 and both messages
   empty. */
ZYLSHARED_API int32_t VXS_retrieve_xdr_result(int socket, open_res* reply);

/* Sends an administration request and then command as a bare 4-byte XDR integer. 0; -10 when
   the request or the command is not sent whole. */
ZYLSHARED_API int32_t VXS_portmgr_command(int socket, int32_t command);

/* Connects, sends command 0 and closes: the result of the send (or of the connect). */
ZYLSHARED_API int32_t VXS_ping_portmgr(const char* host, const char* instance);

/* Starts the listener service of this host: without a service name home (null: ZYLHOME) must
   be a directory (-106) holding "bin/zylport" as a regular file (-131); the password must
   scramble (its negative code); the service is service, else the name in etc/services.zyl,
   else "norvane_zyl". 0; -1 with "Error starting %s service(%d)\n". */
ZYLSHARED_API int32_t VXS_start_portmgr(const char* home, const char* password,
                                        const char* service);

/* Starts the listener of instance on host through its service manager, or, when that cannot
   be reached, probes the listener's port over UDP (and ICMP where raw sockets may be made) up
   to 8 times and, once a listener answers, sends it command 606 with the scrambled password.
   0; -209 running already; -1 with a message (access denied, no such service, wrong DBMS
   version, a failed connect); -101 nothing answers; -102, -100, -10, -13, -88 or the
   listener's result. */
ZYLSHARED_API int32_t VXS_start_remote_portmgr(const char* host, const char* instance,
                                               const char* password);

/* The same framing for the extended request and for one XDR string of at most 1024 bytes.
   0; -66 when it does not encode; -10 on a short send. */
ZYLSHARED_API int32_t VXS_send_ext_request(int socket, const req4io_ext* request);
ZYLSHARED_API int32_t VXS_send_text_request(int socket, const char* text);

/* ---- listener side -------------------------------------------------------------------------- */

/* Reads a request (connect or administration) into request. 0; -10 when its length or body
   does not arrive in full; -66 for a length of 0 or above 1024, or a body that does not decode
   (the connection is then out of step and must be closed). */
ZYLSHARED_API int32_t VXS_read_xdr_request(int socket, req4io* request);

/* Sends reply, framed. 0; -66 when it does not encode; -10 on a short send. */
ZYLSHARED_API int32_t VXS_send_xdr_result(int socket, const open_res* reply);

/* Sends the reply of length 1 (and its one byte) that refuses the client's release. 0; -10. */
ZYLSHARED_API int32_t VXS_send_xdr_refusal(int socket);

/* Reads exactly 4 bytes after an administration request as an XDR integer. 0; -10 when fewer
   arrive; -65 for a null command. */
ZYLSHARED_API int32_t VXS_get_admin_command(int socket, int32_t* command);

/* 1 when the client at the other end of socket is a process of this host running under this
   process's effective user id (so that it can share objects of mode 0600 with the server), 0
   otherwise: such a client alone may be answered with connection mode 4. */
ZYLSHARED_API int32_t VXS_shared_memory_allowed(int socket);

/* Replaces *socket by a duplicate that the next child started (SubPrograms_StartProgram) gets
   at the same number, and closes the first. The duplicate stays close-on-exec here, so no other
   child gets it. 0; -10 when no duplicate can be made; -65 for null. */
ZYLSHARED_API int32_t VXS_make_socket_inheritable(int* socket);

/* The character-set prelude: sends variable (or VXS_PORTMGR_NOT_RUNNING) and reads the client's
   answer, a string record, into value (capacity bytes; "none" when the client has no value).
   0; -10 when a record cannot be sent or read (an answer beyond the record's 4096 bytes
   included); -66 for an answer that does not fit capacity. */
ZYLSHARED_API int32_t VXS_admin_send_codepage_request(XDR_STREAM* stream, const char* variable,
                                                      char* value, int32_t capacity);

/* The answers of 500 and 501, each sent at once. 0; -10. */
ZYLSHARED_API int32_t VXS_admin_send_status(XDR_STREAM* stream, const VX_INSTANCE_STATUS* status);
ZYLSHARED_API int32_t VXS_admin_send_config(XDR_STREAM* stream, const VX_INSTANCE_CONFIG* config);

/* The lists of 502 to 509: count, then count records (508: one record holding the list). A
   negative count is the listener's error code and sends no records. 0; -10. */
ZYLSHARED_API int32_t VXS_admin_send_users(XDR_STREAM* stream, int32_t count,
                                           const VX_INSTANCE_USER* users);
ZYLSHARED_API int32_t VXS_admin_send_statistics(XDR_STREAM* stream, int32_t count,
                                                const VX_INSTANCE_STATS* stats);
ZYLSHARED_API int32_t VXS_admin_send_layer_locks(XDR_STREAM* stream, int32_t count,
                                                 const VX_INSTANCE_LOCK* locks);
ZYLSHARED_API int32_t VXS_admin_send_state_locks(XDR_STREAM* stream, int32_t count,
                                                 const VX_INSTANCE_STATE_LOCK* locks);
ZYLSHARED_API int32_t VXS_admin_send_table_locks(XDR_STREAM* stream, int32_t count,
                                                 const VX_INSTANCE_TABLE_LOCK* locks);
ZYLSHARED_API int32_t VXS_admin_send_object_locks(XDR_STREAM* stream, int32_t count,
                                                  const VX_OBJECTLOCKINFO* locks);
ZYLSHARED_API int32_t VXS_admin_send_version_locks(XDR_STREAM* stream, int32_t count,
                                                   const VX_INSTANCE_VERSION_LOCK* locks);

/* 506: the variables of environment ("NAME=value" texts, null-terminated, e.g. environ) as a
   count and string records, leaving out every variable that may hold a secret (see NOTES) and
   every one longer than a string record holds (4096 bytes). 0; -10. */
ZYLSHARED_API int32_t VXS_admin_send_variables(XDR_STREAM* stream, char* const* environment);

/* The administrator password check of the control commands: 0 when password is right, a
   negative result code (normally -93) when not. */
typedef int32_t (*VXS_PASSWORD_CHECK)(const char* password, void* context);

typedef struct VXS_ADMIN_AUTH {
    int32_t max_time_diff;    /* MAXTIMEDIFF of the instance; negative: VXS_CONTROL_MAX_AGE */
    VXS_PASSWORD_CHECK check; /* called with the unscrambled password and context */
    void* context;
} VXS_ADMIN_AUTH;

/* Reads what the client sends after command (600 to 604, 606): the scrambled password and, for
   603, the process id into *process_id (may be null for other commands), and checks the
   password. 0 when it is right: the listener acts and answers with VXS_admin_send_result; a
   refusal to answer with it: -93 empty or unscrambleable password, -99 a stale or future time
   stamp, the check's code; -10 when a value does not arrive or the password (a string record)
   announces VXS_CONTROL_PASSWORD_MAX bytes or more (refused unread); -66 for
   another command or a null auth. The unscrambled password is wiped. */
ZYLSHARED_API int32_t VXS_admin_read_control(XDR_STREAM* stream, int32_t command,
                                             const VXS_ADMIN_AUTH* auth, int32_t* process_id);

/* The long answer of a control command, sent at once. 0; -10. */
ZYLSHARED_API int32_t VXS_admin_send_result(XDR_STREAM* stream, int32_t result);

/* How VXS_check_dba_password reaches the database library (which the communication layer
   does not link): its administrator open and its close, e.g. DB_instance_open_as_dba and
   DB_instance_close, and the callbacks record to hand to the open (may be null). */
typedef struct DB_CONTEXT DB_CONTEXT;
typedef struct DB_INSTANCE_CALLBACKS DB_INSTANCE_CALLBACKS;
typedef struct VXS_DBA_LOGIN {
    int (*open_as_dba)(const char* password, const DB_INSTANCE_CALLBACKS* callbacks,
                       DB_CONTEXT** context);
    int (*close)(DB_CONTEXT* context);
    const DB_INSTANCE_CALLBACKS* callbacks;
} VXS_DBA_LOGIN;

/* A VXS_PASSWORD_CHECK (context: a VXS_DBA_LOGIN): opens a database connection as the
   instance's administrator with password and closes it again. 0; -93 for an empty password or
   a login the database refuses; the open's other codes; -66 for a null context. */
ZYLSHARED_API int32_t VXS_check_dba_password(const char* password, void* context);

ZYL_END_DECLS

#ifdef __cplusplus
namespace zyl {
// The number of connect attempts that ZYLATTEMPTS asks for.
int listener_attempts();
// Whether an environment variable of that name may hold a secret (left out of answers).
bool secret_variable(const char* name_and_value);
}  // namespace zyl
#endif

#endif /* COMM_CONN_H */
