/*
 * include/zyl_export.h
 *    Export macros: one per deliverable, marking the functions that deliverable exports.
 *
 * NOTES
 *    Every target is compiled with hidden visibility. A function marked with its deliverable's macro
 *    gets default visibility; the deliverable's export map (cmake/exports/<name>.map) then decides
 *    which of those the shared library really exports. The functions of the shared foundation and
 *    communication libraries are linked into several deliverables, so they carry ZYLSHARED_API and
 *    each deliverable's map picks the families it exports.
 */
#ifndef ZYL_EXPORT_H
#define ZYL_EXPORT_H

#define ZYL_VISIBLE __attribute__((visibility("default")))

#define ZYL81_API ZYL_VISIBLE         /* client library zyl81 */
#define ZYLSQLSRVR81_API ZYL_VISIBLE  /* database library zylsqlsrvr81 */
#define ZYLWORKSQL81_API ZYL_VISIBLE  /* server library zylworksql81 */
#define QMGEOM81_API ZYL_VISIBLE      /* geometry library qmgeom81 */
#define KVPROJ81_API ZYL_VISIBLE      /* projection library kvproj81 */
#define ZYLSHARED_API ZYL_VISIBLE     /* common/ and comm/, linked into several deliverables */

#ifdef __cplusplus
#define ZYL_EXTERN_C extern "C"
#define ZYL_BEGIN_DECLS extern "C" {
#define ZYL_END_DECLS }
#else
#define ZYL_EXTERN_C
#define ZYL_BEGIN_DECLS
#define ZYL_END_DECLS
#endif

#endif /* ZYL_EXPORT_H */
