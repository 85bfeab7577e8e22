/*
 * Runs the converter inside the calling process, either as a whole program or as one article
 * conversion on a window. A stop becomes a Stopped exception, which runinprocess turns back into
 * an exit code. For a single article, the window is opened or spanned and moved to its start
 * before convertnow is called.
 */
#include "tests/support/conversion.h"

#include <memory>
#include <new>

#include "converter/dump/source.h"

void throwstop(int code) { throw Stopped{code}; }

int runinprocess(Run &run, const std::vector<std::string> &arguments, const std::string &directory,
                 std::string &console) {
  run.console.capture = &console;
  run.console.hook.instead = throwstop;
  int code = 0;
  try {
    code = runlexiform(run, arguments, directory);
  } catch (const Stopped &stopped) {
    code = stopped.code;
    // What a stopped run leaves set for the process it would have ended.
    std::set_new_handler(nullptr);
  }
  // Reached after a normal end and after a stop alike, so the captured text is flushed and the
  // source closed either way.
  conflush(run.console);
  sourceclose(run.window.source);
  return code;
}

bool openwindow(Run &run, const std::string &dumpname, std::int64_t span) {
  if (!sourceopen(run.window.source, run.console, dumpname, run.tuning)) return false;
  // Set before windowsetup, which takes the tuning.
  run.tuning.span = span;
  run.window.quiet = true;
  windowsetup(run.window, run.tuning);
  return true;
}

void moveto(DumpWindow &w, std::int64_t offset) {
  // Far from the target, steps shorter than the refill margin only save
  // time; the last stretch goes byte by byte, as a scanner does.
  constexpr std::int64_t stride = refillmargin / 2, near = 2 * refillmargin;
  // Long strides are taken only with more than two margins left, so they cannot overshoot. A
  // target behind the current byte moves nothing.
  while (offsetnow(w) < offset) {
    advance(w, offset - offsetnow(w) > near ? stride : 1);
    refillcheck(w);
  }
}

Converted convertnow(Run &run, std::int64_t startdepth, bool registration, bool clean) {
  return convertnow(run, run.window, startdepth, registration, clean);
}

void spanat(ByteWindow &w, std::string_view bytes, std::int64_t offset) {
  spanwindow(w, {reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()});
  advance(w, offset);
}

Converted convertnow(Run &run, ByteWindow &w, std::int64_t startdepth, bool registration, bool clean) {
  std::unique_ptr<Utf8Map> before;
  // Copied before the conversion, which may fill slots in the run's own map.
  if (registration) before = std::make_unique<Utf8Map>(run.tables.utf8map);
  run.text.bracedepth = startdepth;
  run.text.redirectcount = 0;
  textreset(run.text.buffer);
  Markup markup = markupfor(w, run.tables, run.text, clean ? &run.clean : nullptr);
  convertarticle(markup);
  Converted out;
  out.text = std::string(textview(run.text.buffer));
  out.stop = offsetnow(w);
  out.redirects = run.text.redirectcount;
  out.bracedepth = run.text.bracedepth;
  // Without a copy the loop ends at once. A slot that already held "?" is not listed, since its
  // earlier length was not 0.
  for (std::uint32_t code = 0; before && code < codepointslots; ++code)
    if (before->slots[code].length == 0 && run.tables.utf8map.slots[code].view() == "?") out.registered.push_back(code);
  return out;
}
