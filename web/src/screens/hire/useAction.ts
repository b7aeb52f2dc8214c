// One button's action: busy while it runs, its failure's sentence afterwards.
import { useCallback, useState } from "react";
import { errorMessage } from "../../lib/api/texts.js";

/** `describe` turns a failure into the text shown; the sentence table unless told otherwise. */
export function useAction(describe: (failure: unknown) => string = errorMessage) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(async (action: () => Promise<unknown>): Promise<void> => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(describe(failure));
    } finally {
      setBusy(false);
    }
  }, [describe]);
  return { busy, error, setError, run };
}
