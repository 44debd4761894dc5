// Types of the package tessarix.

/** The version as `tessarix --version` prints it, such as "2.3". */
export declare const version: string;

/** A conversion that cannot be done; `code` is the library's error code (0 for none). */
export declare class TessarixError extends Error {
  readonly name: "TessarixError";
  readonly code: number;
}

export interface UnicodeOptions {
  /** The end of the input ends a word, so a last "s" is final sigma (default true); false
   * gives exactly the bytes `tessarix` writes. */
  wordEnd?: boolean;
}

export interface BetaCodeOptions {
  /** The upper-case style of Beta Code: *)/ANDRA for *)/andra (default false). */
  upper?: boolean;
}

/** A place where the Beta Code will probably not convert as its typist meant. */
export interface Finding<Text extends string | Uint8Array = string> {
  /** From 1. */
  line: number;
  /** From 1, counted in UTF-8 bytes, as tessarix-lint counts. */
  column: number;
  /** The check's name, such as "stray-mark". */
  check: string;
  /** What is wrong, and what was probably meant. */
  message: string;
  /** The text concerned, as typed. */
  text: Text;
}

/** The UTF-8 that tessarix writes for Beta Code. */
export declare function toUnicode(input: string, options?: UnicodeOptions): string;
export declare function toUnicode(input: Uint8Array, options?: UnicodeOptions): Uint8Array;

/** Beta Code that tessarix converts back to the NFC form of the text, as tessarix-encode
 * writes it. */
export declare function toBetaCode(input: string, options?: BetaCodeOptions): string;
export declare function toBetaCode(input: Uint8Array, options?: BetaCodeOptions): Uint8Array;

/** tessarix-lint's findings, in input order. */
export declare function lint(input: string): Finding<string>[];
export declare function lint(input: Uint8Array): Finding<Uint8Array>[];

export interface FixOptions {
  /** The convention the input is typed in (default null, tessarix's own): "perseus" reads "_"
   * and "^" after a, i or u as the macron and the breve ("a_" is "a&"), "tlg" the TLG Beta
   * Code Manual's numbered codes ("#2" is stigma, "[1" a parenthesis, "@1" a page end). */
  dialect?: "perseus" | "tlg" | null;
  /** With dialect "tlg": the formatting codes ("@1") kept as text in spans, not removed
   * (default false); the other dialects have none. */
  keepFormat?: boolean;
  /** What an apostrophe after a, i or u at the end of a word ("di'") becomes: "elision" (the
   * default), the letter and the elision mark; "breve", the letter and the combining breve. */
  apostrophe?: "elision" | "breve";
  /** The elision mark, one character (default "\u02BC"), written as a {\uXXXX} span. */
  elision?: string;
  /** Return { text, remaining } instead of the text alone (default false): the findings left,
   * which only fix() can place in the input. Asked for, so that the text alone is a string
   * like the other functions' results and costs no objects unread. */
  withRemaining?: boolean;
}

/** What fix() returns with withRemaining. */
export interface FixResult<Text extends string | Uint8Array = string> {
  /** The fixed Beta Code, as fix() returns it without withRemaining. */
  text: Text;
  /** The findings that could not be fixed, as `tessarix-lint --fix` reports them: at their
   * places in the input (not in text, whose bytes the rewrites moved), in input order. lint()
   * on text cannot give these places, nor read the input in its dialect. */
  remaining: Finding<Text>[];
}

/** The Beta Code that tessarix converts to what was meant, as `tessarix-lint --fix` writes it:
 * the input read in the dialect and every finding with one meaning rewritten as meant, every
 * other byte as it stands. An option out of its range throws TessarixError. */
type TextOnly = FixOptions & { withRemaining?: false };
type WithRemaining = FixOptions & { withRemaining: true };
export declare function fix(input: string, options?: TextOnly): string;
export declare function fix(input: Uint8Array, options?: TextOnly): Uint8Array;
export declare function fix(input: string, options: WithRemaining): FixResult<string>;
export declare function fix(input: Uint8Array, options: WithRemaining): FixResult<Uint8Array>;

/** toUnicode fed in pieces: the outputs joined are those of toUnicode on the pieces joined. */
export declare class Converter {
  constructor(options?: UnicodeOptions);
  write(piece: Uint8Array): Uint8Array;
  finish(): Uint8Array;
}

/** toBetaCode fed in pieces of UTF-8. */
export declare class Encoder {
  constructor(options?: BetaCodeOptions);
  write(piece: Uint8Array): Uint8Array;
  finish(): Uint8Array;
}
