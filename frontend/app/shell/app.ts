import { invoke } from './invoke'

/** The application's version as the host reports it. */
export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}
