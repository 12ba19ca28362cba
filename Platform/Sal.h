#pragma once
// Source annotations the driver writes as on Windows. Only those the compiler
// can check carry meaning here: an ignored status is a build error, and under
// clang the lock annotations are its thread-safety analysis's attributes
// (-Wthread-safety), so that data touched without its lock, or a function
// called without the lock it needs, is a finding. Elsewhere they are empty.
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
#define _Function_class_(name)
#define _Use_decl_annotations_
#define UNREFERENCED_PARAMETER(p) ((void)(p))

#if defined(__clang__)
#define THREAD_SAFETY_ATTRIBUTE_(attribute) __attribute__((attribute))
#else
#define THREAD_SAFETY_ATTRIBUTE_(attribute)
#endif

#define _Guarded_by_(lock) THREAD_SAFETY_ATTRIBUTE_(guarded_by(lock))
#define _Requires_lock_held_(lock) THREAD_SAFETY_ATTRIBUTE_(requires_capability(lock))
#define _Requires_lock_not_held_(lock) THREAD_SAFETY_ATTRIBUTE_(locks_excluded(lock))
#define _Acquires_lock_(lock) THREAD_SAFETY_ATTRIBUTE_(acquire_capability(lock))
// A function that takes the lock only when it returns `result` (true or false).
#define _Try_acquires_lock_(result, lock) THREAD_SAFETY_ATTRIBUTE_(try_acquire_capability(result, lock))
#define _Releases_lock_(lock) THREAD_SAFETY_ATTRIBUTE_(release_capability(lock))

// What the analysis needs beyond the annotations above: the class that is a
// lock, the class whose objects hold a lock for their scope (its destructor
// releases what its constructor acquired: `_Releases_lock_()`), a function
// that hands out a lock known by another name, and the way out for a
// function whose locking the analysis cannot follow. Each use of the last
// says why.
#define LOCK_CAPABILITY THREAD_SAFETY_ATTRIBUTE_(capability("lock"))
#define SCOPED_LOCK_CAPABILITY THREAD_SAFETY_ATTRIBUTE_(scoped_lockable)
#define LOCK_RETURNED(lock) THREAD_SAFETY_ATTRIBUTE_(lock_returned(lock))
#define NO_THREAD_SAFETY_ANALYSIS THREAD_SAFETY_ATTRIBUTE_(no_thread_safety_analysis)
