// The connection's settings, as Companion's configuration page shows them.
import type { SomeCompanionConfigField } from '@companion-module/base'

export interface Config {
	host: string
	port: number
	refreshMs: number
	maxHoldSeconds: number
	leaseMs: number
	pollMs: number
	[key: string]: string | number
}

export interface Secrets {
	token: string
	[key: string]: string
}

// An IPv4 address, `::1`, or a host name: the panel listens on loopback only, so anything else
// is reached through a tunnel whose local end is one of these.
const kHost =
	'^(::1|\\[::1\\]|((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)|(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9-]*[a-zA-Z0-9])\\.)*([A-Za-z0-9]|[A-Za-z0-9][A-Za-z0-9-]*[A-Za-z0-9]))$'

export function usableHost(host: unknown): host is string {
	return typeof host === 'string' && host.length <= 253 && new RegExp(kHost).test(host)
}

/** The host as net.connect takes it: `[::1]` without its brackets. */
export function socketHost(host: string): string {
	return host.replace(/^\[(.*)\]$/, '$1')
}

export function configFields(): SomeCompanionConfigField[] {
	return [
		{
			type: 'textinput',
			id: 'host',
			label: 'Panel host (127.0.0.1, ::1, or the local end of an SSH tunnel)',
			width: 6,
			default: '127.0.0.1',
			regex: `/${kHost}/`,
		},
		{ type: 'number', id: 'port', label: 'Port', width: 3, default: 4610, min: 1, max: 65535, asInteger: true },
		{
			type: 'secret-text',
			id: 'token',
			label: 'Token (from kelvarin-passwd --token)',
			width: 12,
			default: '',
		},
		{
			type: 'number',
			id: 'refreshMs',
			label: 'Refresh a held move every (ms)',
			width: 4,
			default: 300,
			min: 50,
			max: 5000,
			asInteger: true,
		},
		{
			type: 'number',
			id: 'leaseMs',
			label: "The panel's MoveLeaseMs",
			width: 4,
			default: 1000,
			min: 200,
			max: 5000,
			asInteger: true,
		},
		{
			type: 'number',
			id: 'maxHoldSeconds',
			label: 'Let go of a hold after (s)',
			width: 4,
			default: 30,
			min: 1,
			max: 3600,
			asInteger: true,
		},
		{
			type: 'number',
			id: 'pollMs',
			label: 'Ask the panel for its status every (ms)',
			width: 4,
			default: 500,
			min: 100,
			max: 60000,
			asInteger: true,
		},
	]
}
