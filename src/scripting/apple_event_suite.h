// The scripting interface: the four required events of class 'aevt' and the nine of class
// 'TRVN' by which other programs, the shell and gs.script drive Folioscope. Handlers run on
// the main thread, also inside the nested loop of a job's wait, so each one that could start
// work first makes the busy test: while a job runs (inRun) or a queue of documents is being
// worked through, it does nothing, puts the busy message in "errs" when a reply is wanted
// and returns -1708. 'oapp', 'pdoc', 'quit' and 'done' make no busy test.
//
// Paths come from the event as 'fsrf' items (existing items) and 'fss ' items (a file in an
// existing folder), see platform/events/event.h. A path longer than the buffer it goes to
// (a queued JobEntry: 255 bytes; in_file, the other document paths and the folder after
// the " -@ " marker of 'exec': 511; the files of 'dscs' and the 'dest' folder of 'exec':
// 1023) is refused with a console line and -10000 (and the same text in "errs"); nothing is
// run, the queue stays empty and in_file keeps its value.
//
// The conversion requests ('conv', 'cdoc', 'dscs', 'epsf', 'etif', 'epic', 'pdfp') replace an
// existing output, as scripts expect, and never ask; with the optional parameter 'keep'
// (long, not 0: folioscope-send --no-clobber) they keep it instead: that document is not
// converted, and the request answers -10000 with "DOCUMENT: OUTPUT exists; it was kept
// (no-clobber)." in "errs". 'odoc', 'exec', 'oapp' and 'quit' refuse 'keep' as a parameter
// they do not take.
#pragma once

#include "platform/events/event.h"

// The busy messages: for 'exec' and 'dscs', and for every other request that makes the test.
using platform::kBusyWithAnother;
using platform::kBusyWithPrevious;

// Receives the text of an 'exec' request (at most 2047 characters are kept).
extern char tmpcomline[2048];

// Installs the thirteen handlers, in this order: aevt oapp, odoc, pdoc, quit; TRVN done,
// exec, dscs, epsf, etif, epic, conv, pdfp, cdoc. Called once by start-up.
void DoAEInstallation();

// The missed-parameter check: 0 when every parameter was read, -1708 when one was not.
int RequiredCheck(const platform::Event& event);

// 'aevt' 'oapp': the missed-parameter check only.
int HandleOAPP(platform::Event& event, platform::Reply& reply, long refcon);
// 'aevt' 'odoc': queues the documents of the list and opens them (doOpenDoc). Returns 0,
// also for an empty list; no reply.
int HandleODOC(platform::Event& event, platform::Reply& reply, long refcon);
// 'aevt' 'pdoc': always -1708.
int HandlePDOC(platform::Event& event, platform::Reply& reply, long refcon);
// 'aevt' 'quit': the missed-parameter check, then the quit path (QuitApplication), also
// while a job runs. Returns 0 and the process ends with status 0.
int HandleQUIT(platform::Event& event, platform::Reply& reply, long refcon);
// 'TRVN' 'done': the script's completion notice; ends a running wait. Returns 0.
int HandleDone(platform::Event& event, platform::Reply& reply, long refcon);
// 'TRVN' 'conv': queues the documents and converts them to PDF (doOpenConvert), then the
// status reply ('----' long 0). An empty list converts nothing and still answers 0. When a
// document's job failed, -10000, and when one was cancelled (also by quitting), -128, with
// "errs" naming each such document and why; no status reply then.
int HandlePS2PDF(platform::Event& event, platform::Reply& reply, long refcon);
// 'TRVN' 'cdoc': item 1 (fsrf) converted to the PDF named by item 2 (fss) with do_ps2pdf1;
// no status reply. A conversion that is refused or fails gives -10000, a cancelled one -128,
// with "errs" naming the document and why.
int HandleConvert(platform::Event& event, platform::Reply& reply, long refcon);

// 'TRVN' 'dscs': the DSC file 'dest' (fss) for the PDF of the direct parameter (fsrf), with
// do_pdf2dsc; then the status reply.
int HandleDSC(platform::Event& event, platform::Reply& reply, long refcon);
// 'TRVN' 'epsf', 'etif', 'pdfp': item 1 of the list becomes in_file and is converted (to EPS
// with do_ps2eps; to TIFF with epstotiff; to PostScript beside it, its name cut at the last
// "." plus ".ps", with do_pdftops or do_pdf2ps by usePDFTOPS); the other items are not read.
// Then the status reply, also for an empty list. Failures and cancels answer as 'conv' does.
int HandleEPS(platform::Event& event, platform::Reply& reply, long refcon);
int HandleEPS2TIFF(platform::Event& event, platform::Reply& reply, long refcon);
int HandlePDF2PS(platform::Event& event, platform::Reply& reply, long refcon);
// 'TRVN' 'exec': runs the text (at most 2047 characters; "gs " put in front of one that
// begins with "-q") with DoAppleScript in the folder of 'dest', or of the " -@ " marker's
// rest, or the application's; then the status reply, or the job's failure as 'conv' gives it.
int HandleAppleScript(platform::Event& event, platform::Reply& reply, long refcon);
// 'TRVN' 'epic': item 1 of the list becomes in_file and is converted to PICT with epstopict,
// as 'epsf' and 'etif' are; a PDF or a PostScript file without a bounding box is refused.
int HandleEPS2PICT(platform::Event& event, platform::Reply& reply, long refcon);
