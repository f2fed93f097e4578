#pragma once
// Process-wide line logging: DbgOutputA formats a line and hands it to every registered callback.
// All functions are thread-safe. Callbacks run with the registry locked, so once
// DbgOutputDelCallback has returned its callback is neither running nor called again.
#include "common/BaseTypes.h"

// context: as registered; level: the line's level; text/length: the whole line, prefixes included,
// or the whole lines of a batch (see DbgOutputBeginBatch), one after the other.
using DbgOutputCallback = void (*)(void* context, int level, const char* text, int length);

// Formats the line (printf rules, C locale for numbers) with the configured prefixes and passes it
// to each callback. Lines longer than 64 KiB are cut. Returns the length of the formatted line.
int DbgOutputA(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Opens a batch on the calling thread: until the matching DbgOutputEndBatch, the lines it logs are
// kept and handed to the callbacks together, in order, as one text, so a burst of lines costs each
// callback one call (a file target: one write). A batch is handed over early when a line of
// another level comes (each hand-over has a single level) or when it would pass 64 KiB. Batches
// nest; the outermost end hands the lines over. Other threads' lines are not held back.
void DbgOutputBeginBatch();
void DbgOutputEndBatch();
// Holding, for a thread that logs a line per report: while the calling thread holds (between
// DbgOutputBeginHold and the matching DbgOutputEndHold; holds nest), its lines, batches included,
// are kept in one process-wide text instead of being handed over at once. The held lines go to the
// callbacks together, in the order they were logged, at DbgOutputHandOverHeld (any thread), at the
// holder's outermost DbgOutputEndHold, before any line of a thread that does not hold (so the
// callbacks see every line in the order it was logged), when a line of another level comes, or
// when the text would pass 64 KiB. The holder decides when to hand over and must do so within its
// own bound; nothing else does. Adding or removing a callback hands the held lines over first.
void DbgOutputBeginHold();
void DbgOutputEndHold();
void DbgOutputHandOverHeld();
// Registers a (callback, context) pair; registering the same pair twice keeps one. Returns 0 for
// a null callback.
BOOL DbgOutputAddCallback(DbgOutputCallback callback, void* context);
// Removes the pair; returns 0 when it was not registered.
BOOL DbgOutputDelCallback(DbgOutputCallback callback, void* context);
// Tag prefix: with enable 0 no tag is written; otherwise "[tag] " precedes the line.
void DbgOutputSetTag(int enable, int tag);
// 0: no time stamp; 1: each line starts with "[YYYY-MM-DD HH:MM:SS.mmm] " (local time).
void DbgOutputSetTimeType(int type);
// Non-zero: "[pid:tid] " follows the time stamp.
void DbgOutputSetIncludePIDTID(int include);
// Lines of a level above this are dropped (default 5, so every level 0..5 passes).
void DbgOutputSetMaxLevel(int level);

// A batch for the lifetime of the object.
class CDbgOutputBatch {
public:
    CDbgOutputBatch() { DbgOutputBeginBatch(); }
    ~CDbgOutputBatch() { DbgOutputEndBatch(); }
    CDbgOutputBatch(const CDbgOutputBatch&) = delete;
    CDbgOutputBatch& operator=(const CDbgOutputBatch&) = delete;
};
