// Starts the local stand-in of the Vesko service.
//   npx tsx service/main.ts [--port 8080] [--host 127.0.0.1] [--web-dist DIR] [--test-mode] [--seed] [--print-mail]
//                           [--data FILE]
import { pathToFileURL } from "node:url";
import { SEED_EMAIL, SEED_PASSWORD } from "./seed.ts";
import { startService, type ServiceOptions } from "./server.ts";

export { startService, type RunningService, type ServiceOptions } from "./server.ts";

export function parseArgs(args: readonly string[]): ServiceOptions {
  const options: ServiceOptions = {};
  for (let index = 0; index < args.length; index += 1) {
    const flag = args[index];
    const value = () => {
      const next = args[index + 1];
      if (next === undefined || next.startsWith("--")) throw new Error(`${flag} needs a value`);
      index += 1;
      return next;
    };
    switch (flag) {
      case "--port": {
        const port = Number(value());
        if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error("--port must be a port number");
        options.port = port;
        break;
      }
      case "--host":
        options.host = value();
        break;
      case "--web-dist":
        options.webDist = value();
        break;
      case "--test-mode":
        options.testMode = true;
        break;
      case "--seed":
        options.seed = true;
        break;
      case "--print-mail":
        options.printMail = true;
        break;
      case "--data":
        options.data = value();
        break;
      default:
        throw new Error(`unknown option ${flag}`);
    }
  }
  return options;
}

async function main(): Promise<void> {
  let options: ServiceOptions;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(`vesko service: ${(error as Error).message}`);
    process.exit(2);
  }
  const service = await startService(options);
  console.log(`vesko service: listening on ${service.url}${options.testMode ? " (test mode)" : ""}`);
  if (options.seed) console.log(`vesko service: sign in as ${SEED_EMAIL} / ${SEED_PASSWORD}`);
  if (options.data) console.log(`vesko service: keeping its state in ${options.data}`);

  const stop = () => {
    void service.close().then(() => process.exit(0));
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error: unknown) => {
    console.error(`vesko service: ${(error as Error).message}`);
    process.exit(1);
  });
}
