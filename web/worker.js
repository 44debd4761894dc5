// The page's Web Worker: converts a large file in pieces, reporting the share done after each,
// its Beta Code fixed first when the page asks so.
import { Converter, Encoder, fix } from "./tessarix/index.js";

const PIECE = 1 << 20; // bytes converted between two reports

self.postMessage({ ready: true }); // the package is loaded: the worker needs nothing more

self.onmessage = ({ data: { bytes: input, to, options } }) => {
  try {
    // The fix reads the whole text at once: a piece would end a word, a span or a quotation
    // where the file does not.
    let bytes = input;
    if (options !== null) {
      self.postMessage({ fixing: true, total: input.length });
      bytes = fix(input, options);
    }
    const stream = to === "to-unicode" ? new Converter({ wordEnd: false }) : new Encoder();
    const pieces = [];
    for (let at = 0; at < bytes.length; at += PIECE) {
      pieces.push(stream.write(bytes.subarray(at, at + PIECE)));
      self.postMessage({ done: Math.min(at + PIECE, bytes.length), total: bytes.length });
    }
    pieces.push(stream.finish());
    self.postMessage({ result: new Blob(pieces, { type: "text/plain;charset=utf-8" }) });
  } catch (e) {
    self.postMessage({ error: e.message });
  }
};
