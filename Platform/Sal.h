#pragma once
// Source annotations the driver writes as on Windows. Only the one the compiler
// can check carries meaning here: an ignored status is a build error.
#define _Must_inspect_result_ [[nodiscard]]
#define _In_
#define _In_opt_
#define _Out_
#define _Out_opt_
#define _Inout_
#define _Inout_opt_
#define _In_reads_(n)
#define _In_reads_bytes_(n)
#define _Out_writes_(n)
#define _Out_writes_bytes_(n)
#define _IRQL_requires_(level)
#define _IRQL_requires_max_(level)
#define _IRQL_requires_min_(level)
#define _IRQL_raises_(level)
#define _IRQL_saves_
#define _IRQL_restores_
#define _Requires_lock_held_(lock)
#define _Requires_lock_not_held_(lock)
#define _Acquires_lock_(lock)
#define _Releases_lock_(lock)
#define _Guarded_by_(lock)
#define _Function_class_(name)
#define _Use_decl_annotations_
#define UNREFERENCED_PARAMETER(p) ((void)(p))
