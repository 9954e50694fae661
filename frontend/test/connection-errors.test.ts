import { describe, expect, it } from 'vitest'
import { connectionErrorText, connectLogType } from '../app/components/connections/connectionErrors'

const target = { host: 'db.example', port: 2222, username: 'deploy' }
const REFUSED = 'Connection actively refused on db.example:2222. Verify the host address, port, and that the service is running.'
const TIMED_OUT = 'Connection timed out after 10s. Verify that host db.example is reachable and not blocked by a firewall.'
const AUTH = "Authentication failed: Invalid credentials for user 'deploy'."

describe('the connection error text', () => {
  it.each([
    ['os error 10061', REFUSED],
    ['io: ConnectionRefused', REFUSED],
    ['the target machine actively refused it', REFUSED],
    ['Connection to db.example:2222 timed out after 10 seconds', TIMED_OUT],
    ['Authentication failed: invalid password', AUTH],
    ['Authentication failed: private key rejected by server', AUTH],
    ['530 Login incorrect.', AUTH],
    ['ssh: authentication failed', AUTH],
    // Only the listed marks count, and case matters.
    ['connection refused by peer', 'connection refused by peer'],
    ['Connection Timed Out', 'Connection Timed Out'],
    ['Authentication Failed', 'Authentication Failed'],
    ['Could not resolve host', 'Could not resolve host'],
    // The first matching rule wins.
    ['ConnectionRefused after timed out', REFUSED],
    ['timed out while authentication failed', TIMED_OUT],
  ])('%j gives %j', (raw, shown) => {
    expect(connectionErrorText(new Error(raw), target)).toBe(shown)
  })

  it('reads a thrown text as its raw message', () => {
    expect(connectionErrorText('plain text', target)).toBe('plain text')
  })
})

describe('the kind of a progress line', () => {
  it.each([
    ['Authentication failed: invalid password', 'error'],
    ['Host key REJECTED', 'error'],
    ['Connection refused', 'error'],
    ['Host key verified', 'success'],
    ['SSH session established', 'success'],
    ['Connecting to 127.0.0.1:22', 'info'],
  ])('%j is %s', (line, type) => {
    expect(connectLogType(line)).toBe(type)
  })
})
